/*
 * Checks the rules for small pieces of text: exam numbers are brought to plain ASCII forms, NUL
 * characters are detected, and the pass percentage is read from the settings with 60 as its
 * fallback. Tables of rows supply the inputs, and the percentage test uses a settings folder of
 * its own.
 */
#include "base/settings.h"
#include "base/textforms.h"
#include "support/testenv.h"

#include <QtTest>

using namespace qorvel;

class TestTextForms : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void examNumbers_data();
    void examNumbers();
    void nul();
    void passPercent_data();
    void passPercent();
};

void TestTextForms::examNumbers_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");
    QTest::newRow("ascii") << "100120060001"
                           << "100120060001";
    QTest::newRow("full-width digits")
        << QString::fromUtf8("１００１２００６０００１") << "100120060001";
    QTest::newRow("full-width letters keep case") << QString::fromUtf8("Ａ００１ｂ") << "A001b";
    QTest::newRow("blanks around, ideographic too")
        << QString::fromUtf8("\u3000 1001\t ") << "1001";
    // An ideographic blank between digits becomes an ordinary blank and is not removed.
    QTest::newRow("blank inside stays") << QString::fromUtf8("10\u300001") << "10 01";
    // U+FF01 to U+FF5E lie 0xFEE0 above "!" to "~", so 0xFF01 becomes 0x21. The neighbours U+FF00
    // and U+FF5F lie outside and stay.
    QTest::newRow("edges of the block")
        << QString::fromUtf8("\uFF01\uFF5E\uFF5F\uFF00") << QString::fromUtf8("!~\uFF5F\uFF00");
    QTest::newRow("other scripts untouched")
        << QString::fromUtf8("张三１") << QString::fromUtf8("张三1");
}

void TestTextForms::examNumbers() {
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    QCOMPARE(NormalizeExamNumber(typed), stored);
}

void TestTextForms::nul() {
    QVERIFY(!HoldsNul(QStringLiteral("abc")));
    QVERIFY(HoldsNul(QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b")));
}

void TestTextForms::passPercent_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<double>("percent");
    QTest::newRow("unset") << QString() << 60.0;
    QTest::newRow("whole") << "75" << 75.0;
    QTest::newRow("fraction") << "62.5" << 62.5;
    // Zero is a real value and must not be taken for unset.
    QTest::newRow("zero") << "0" << 0.0;
    QTest::newRow("over 100") << "101" << 60.0;
    QTest::newRow("negative") << "-1" << 60.0;
    QTest::newRow("text") << "sixty" << 60.0;
}

void TestTextForms::passPercent() {
    QFETCH(QString, stored);
    QFETCH(double, percent);
    test::TestEnv env(false);
    // A null row leaves the key out of the file altogether, and reading the percentage then stores
    // "60" there.
    if (!stored.isNull()) QVERIFY(WriteSetting(QStringLiteral("PassPercent"), stored));
    QCOMPARE(PassPercent(), percent);
    if (stored.isNull()) QCOMPARE(ReadSetting(QStringLiteral("PassPercent")), QStringLiteral("60"));
}

QTEST_GUILESS_MAIN(TestTextForms)
#include "tst_base_textforms.moc"
