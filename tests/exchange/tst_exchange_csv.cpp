// CSV after RFC 4180 and the encodings spreadsheets save: parsing, writing
// back, and what is no text at all.

#include "exchange/csv.h"

#include <QFile>
#include <QtTest>

using namespace qorvel::exchange;

using Rows = QVector<QStringList>;
// The data tables pass Rows from parse_data to parse through Qt's meta-type system, so the type is
// registered with it.
Q_DECLARE_METATYPE(Rows)

class TestCsv : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parse_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Rows>("rows");
        QTest::newRow("plain LF") << "a,b\nc,d\n" << Rows{{"a", "b"}, {"c", "d"}};
        QTest::newRow("CRLF, no last break") << "a,b\r\nc,d" << Rows{{"a", "b"}, {"c", "d"}};
        // Two separators make three cells, so an empty cell after the last comma still counts.
        QTest::newRow("empty fields") << ",,\n" << Rows{{"", "", ""}};
        // The text is "x, ""y""",z: the outer quotes go, the comma stays in the cell and each
        // doubled quote becomes one, which gives x, "y".
        QTest::newRow("quoted comma and quotes") << "\"x, \"\"y\"\"\",z\n"
                                                 << Rows{{"x, \"y\"", "z"}};
        // Both CR LF and LF stay unchanged inside the quotes; the first record ends only at the
        // break after 4.
        QTest::newRow("line breaks inside quotes") << "\"one\r\ntwo\nthree\",4\n5,6\n"
                                                   << Rows{{"one\r\ntwo\nthree", "4"}, {"5", "6"}};
        QTest::newRow("quoted empty") << "\"\",a\n" << Rows{{"", "a"}};
        // A blank line gives a record with one empty cell instead of vanishing, so b stays the
        // third record.
        QTest::newRow("blank line is a record") << "a\n\nb\n" << Rows{{"a"}, {""}, {"b"}};
        QTest::newRow("Chinese and emoji") << "题目,😀\n" << Rows{{"题目", "😀"}};
        // A quote opens a quoted field only at the field's start; after a it is an ordinary
        // character.
        QTest::newRow("quote inside a plain field") << "a\"b,c\n" << Rows{{"a\"b", "c"}};
    }
    void parse() {
        QFETCH(QString, text);
        QFETCH(Rows, rows);
        QCOMPARE(ParseCsv(text), rows);
    }

    // Progress counts characters of the text, not bytes or rows: done never falls and ends exactly
    // at text.size().
    void progressMovesWhileParsing() {
        QString text;
        for (int i = 0; i < 20000; ++i)
            text += QStringLiteral("题目%1,\"答案, 带逗号\"\n").arg(i);
        QList<qint64> seen;
        const Rows rows = ParseCsv(text, [&](qint64 done, qint64 total) {
            QCOMPARE(total, text.size());
            seen << done;
        });
        QCOMPARE(rows.size(), 20000);
        QVERIFY2(seen.size() > 4, "the bar should move several times");
        QVERIFY(std::is_sorted(seen.begin(), seen.end()));
        QCOMPARE(seen.last(), text.size());
    }

    void openQuoteIsRefused() {
        try {
            ParseCsv(QStringLiteral("a,b\n\"never closed,\nx\n"));
            QFAIL("no error");
        } catch (const ExchangeError& e) {
            QCOMPARE(e.message(), QStringLiteral("第 2 行的引号没有结束"));
        }
    }

    void writeThenReadGivesTheSameCells() {
        // The long cell holds 1 << 20 = 1,048,576 characters of three UTF-8 bytes each, about 3 MB
        // in one field.
        const Rows rows{
            {"题目", "答案"}, {"逗号, 引号\"与\n换行", ""}, {QString(1 << 20, QChar(0x4E2D)), "😀"}};
        const QByteArray bytes = WriteCsv(rows);
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        QVERIFY(bytes.contains("\r\n"));
        QString encoding;
        // DecodeText must drop the BOM, or the first cell would start with U+FEFF and differ from
        // rows.
        QCOMPARE(ParseCsv(DecodeText(bytes, &encoding)), rows);
        QCOMPARE(encoding, QStringLiteral("UTF-8 BOM"));
    }

    void encodings_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<QString>("text");
        // The last character of the name lies outside the BMP: a surrogate pair in UTF-16, four
        // bytes in UTF-8 and GB18030.
        const QString text = QStringLiteral("考号,名称\n100120060001,张三𠀀\n");
        QTest::newRow("UTF-8") << text.toUtf8() << "UTF-8" << text;
        QTest::newRow("UTF-8 BOM")
            << QByteArray("\xEF\xBB\xBF") + text.toUtf8() << "UTF-8 BOM" << text;
        QStringEncoder gb("GB18030");
        QTest::newRow("GB18030") << QByteArray(gb.encode(text)) << "GB18030" << text;
        QStringEncoder le(QStringConverter::Utf16LE);
        // The encoder writes no BOM by default, so it is put in front by hand.
        QTest::newRow("UTF-16 LE BOM")
            << QByteArray("\xFF\xFE") + QByteArray(le.encode(text)) << "UTF-16" << text;
    }
    void encodings() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, encoding);
        QFETCH(QString, text);
        QString found;
        QCOMPARE(DecodeText(bytes, &found), text);
        QCOMPARE(found, encoding);
    }

    void gb18030Fixture() {
        // The sheet takes its name from the file, without folder and extension; the eight rows
        // include the header.
        const Sheet sheet = ReadCsvFile(QStringLiteral(QORVEL_FIXTURES "students_gb18030.csv"));
        QCOMPARE(sheet.name, QStringLiteral("students_gb18030"));
        QCOMPARE(sheet.rows.size(), 8);
        QCOMPARE(sheet.rows.at(0), (QStringList{"班级", "考号", "名称", "年龄", "学校", "类型"}));
        QCOMPARE(sheet.rows.at(7).at(2), QStringLiteral("周𠀀九"));
    }

    void noText_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        // The length is given because the bytes contain zeros, at which a plain C string would
        // end.
        QTest::newRow("binary") << QByteArray("PK\x03\x04\0\0\x14", 7)
                                << "该文件不是文本表格(CSV)文件";
        QTest::newRow("neither UTF-8 nor GB18030")
            << QByteArray("\x81\x20\xFF\xFF") << "无法识别文件的编码(支持 UTF-8 与 GB18030)";
    }
    void noText() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        try {
            DecodeText(bytes);
            QFAIL("decoded");
        } catch (const ExchangeError& e) {
            QCOMPARE(e.message(), message);
        }
    }
};

// No case needs a window, so the tests run without a GUI application.
QTEST_GUILESS_MAIN(TestCsv)
#include "tst_exchange_csv.moc"
