// Spreadsheets as schools make them: one case per fault found with files made
// by LibreOffice Calc, Excel-style CSV, openpyxl, xlsxwriter and gnumeric.
// Each fixture is made here by the tool the fault comes from (skipped with
// the reason when that tool is missing), or written in a few bytes.

#include "data/currentdb.h"
#include "exchange/csv.h"
#include "exchange/exporter.h"
#include "exchange/fods.h"
#include "exchange/importer.h"
#include "exchange/textformats.h"
#include "importfixture.h"
#include "papers/writer/libreoffice.h"
#include "support/testenv.h"

#include <QBuffer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <sys/resource.h>
#include <sys/stat.h>

using namespace qorvel;
using namespace qorvel::exchange;
using qorvel::test::HaveOffice;
using qorvel::test::ImportFixture;
using qorvel::test::Refusals;
using qorvel::test::TestEnv;

namespace {

// HavePython and Python start this same interpreter, so a module found by the check is also there
// for the script.
const QString kPython = QStringLiteral("/usr/bin/python3");

// True when Debian's python3 has the module (python3-openpyxl, python3-xlsxwriter).
bool HavePython(const char* module) {
    // A missing interpreter counts as a missing module, and the calling case skips instead of
    // failing.
    if (!QFile::exists(kPython)) return false;
    QProcess p;
    p.start(kPython,
            {QStringLiteral("-c"), QStringLiteral("import ") + QString::fromLatin1(module)});
    // A failed import ends Python with exit code 1. waitForFinished is also false when the process
    // did not start or took more than 30 seconds.
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Runs a Python script with the arguments; its standard output.
QByteArray Python(const QString& script, const QStringList& args = {}) {
    // The arguments go to the process as a list with no shell between, so paths and Chinese titles
    // need no quoting. The script finds them from sys.argv[1] on.
    QProcess p;
    p.start(kPython, QStringList{QStringLiteral("-c"), script} + args);
    // A failed script only prints a warning here. The caller notices it later, by the missing file
    // or by empty JSON, so each case has to check what the script was to produce.
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        qWarning("%s", p.readAllStandardError().constData());
    return p.readAllStandardOutput();
}

QStringList Texts(const QVector<Refusal>& list) {
    QStringList out;
    for (const Refusal& r : list)
        out << DescribeRefusal(r);
    return out;
}

// One line for each row that has warnings, as "sheet row: first; second"; rows without any are
// left out. In a TableRows the lists rows, warnings and origins run in parallel, so index r means
// the same row in all three. The row number is the one in the file, with the header as row 1: the
// first data row of values.csv is "values 2".
QStringList Warnings(const ImportPlan& p) {
    QStringList out;
    for (const TableRows& t : p.tables)
        for (int r = 0; r < t.rows.size(); ++r)
            if (!t.warnings.at(r).isEmpty())
                out << QStringLiteral("%1 %2: %3")
                           .arg(t.origins.at(r).sheet)
                           .arg(t.origins.at(r).row)
                           .arg(t.warnings.at(r).join("; "));
    return out;
}

} // namespace

// Each case works on its own database: init opens the environment and the connection, cleanup
// drops them. The folder behind file() is a member of the test object and lives through all cases,
// so files of earlier cases stay there. Names such as bank.csv and full.csv are used by two cases,
// which works because each case writes its file before reading it. Most cases make a file, build a
// plan from it with plan(), check the plan, then store it with WritePlan and look at the tables
// through env.
class TestFaults : public ImportFixture {
    Q_OBJECT

    QList<QVariantList> rows(const QString& sql) { return env->rows(sql); }

private Q_SLOTS:
    // QtTest calls this before each case and again for each row of a data table, so no case sees
    // rows another has imported.
    void init() { open(); }
    // Runs after failed and skipped cases too. close() drops the connection before the environment
    // it was opened in.
    void cleanup() { close(); }

    // 1. Rows on a hidden sheet are not imported; a notes sheet is passed over.
    void hiddenAndNotesSheetsArePassedOver() {
        // Cases that read an .xlsx file through plan() need LibreOffice for the reading; openpyxl
        // only makes the file.
        if (!HaveOffice()) QSKIP("LibreOffice is not installed");
        if (!HavePython("openpyxl")) QSKIP("python3-openpyxl is not installed");
        const QString path = file("hidden.xlsx");
        Python(QStringLiteral(R"(
import sys, openpyxl
wb = openpyxl.Workbook()
ws = wb.active; ws.title = '简答题'
ws.append(['题目', '答案', '难易度']); ws.append(['什么是操作系统', '管理资源的软件', '一般'])
old = wb.create_sheet('旧题'); old.append(['题目类型', '题目']); old.append(['简答题', '不该导入的旧题'])
old.sheet_state = 'hidden'
notes = wb.create_sheet('说明'); notes.append(['填写说明']); notes.append(['每个工作表一种题型'])
wb.save(sys.argv[1]))"),
               {path});
        // Only the first sheet counts. The sheet 旧题 has a proper header and a question, so nothing
        // but its hidden state keeps that row out; 说明 is visible but has no column name the
        // importer knows.
        const ImportPlan p = plan(Target::Questions, path);
        QVERIFY(p.refused.isEmpty());
        QCOMPARE(p.accepted(), 1);
        // Sheets passed over are told in notes and not in refused, so they do not look like faulty
        // rows.
        QCOMPARE(Texts(p.notes),
                 (QStringList{"工作表 旧题: 隐藏的工作表,未导入",
                              "工作表 说明: 前 10 行中没有表头(没有可识别的列名),未导入"}));
    }

    // 2. A merged title row above the header.
    void titleRowAboveTheHeader_data() {
        // The same layout made in two ways: openpyxl merges A1:D1, while gnumeric converts a CSV
        // whose title is followed by three empty cells.
        QTest::addColumn<QString>("tool");
        QTest::newRow("openpyxl") << "openpyxl";
        QTest::newRow("gnumeric") << "gnumeric";
    }
    void titleRowAboveTheHeader() {
        QFETCH(QString, tool);
        if (!HaveOffice()) QSKIP("LibreOffice is not installed");
        const QString path = file(tool + ".xlsx");
        const QString title = QStringLiteral("2026级计算机一班学生名单");
        if (tool == "openpyxl") {
            if (!HavePython("openpyxl")) QSKIP("python3-openpyxl is not installed");
            Python(QStringLiteral(R"(
import sys, openpyxl
wb = openpyxl.Workbook(); ws = wb.active; ws.title = '名单'
ws.append([sys.argv[2]]); ws.merge_cells('A1:D1')
ws.append(['班级', '考号', '名称', '学校'])
ws.append(['一班', '100120260001', '张三', '第一中学'])
wb.save(sys.argv[1]))"),
                   {path, title});
        } else {
            const QString ssconvert = QStandardPaths::findExecutable("ssconvert");
            if (ssconvert.isEmpty()) QSKIP("gnumeric (ssconvert) is not installed");
            const QString csv = file("gnumeric.csv");
            // The three commas make the title row four cells wide, like the header below it.
            write(csv,
                  (title + ",,,\n班级,考号,名称,学校\n一班,100120260001,张三,第一中学\n").toUtf8());
            QProcess p;
            // ssconvert picks the output format from the extension of the second path, here .xlsx.
            p.start(ssconvert, {csv, path});
            QVERIFY(p.waitForFinished(60000));
            // What counts is whether the file is there; if not, the tool's own error text becomes
            // the failure message.
            QVERIFY2(QFile::exists(path), p.readAllStandardError().constData());
        }
        const ImportPlan p = plan(Target::Students, path);
        QVERIFY2(p.refused.isEmpty(), qPrintable(Texts(p.refused).join('\n')));
        QCOMPARE(p.accepted(), 1);
        // The title row is neither imported nor refused. The only note tells that the header was
        // found in row 2, so a user can see which row was taken for it.
        QCOMPARE(p.notes.size(), 1);
        QVERIFY(p.notes.first().reason.startsWith("表头在第 2 行,其上的第 1 行当作标题"));
    }

    // 3. Full-width digits and blanks: stored as the sign-in looks them up.
    void examNumbersAndTextsAreNormalised() {
        // Excel-style CSV, UTF-8 with BOM, typed with a Chinese input method.
        write(file("full.csv"),
              QByteArray("\xEF\xBB\xBF") +
                  QStringLiteral(
                      "班级,考号,名称\n 一班 ,\u3000１００１２００６０００１ , 张三\u3000\n")
                      .toUtf8());
        // Blanks at both ends of a cell are cut, the ideographic space U+3000 as well as the ASCII
        // one, and full-width digits become ASCII digits. The second cell, a U+3000 and twelve
        // full-width digits, is stored as 100120060001.
        ImportPlan p = plan(Target::Students, file("full.csv"));
        QVERIFY(p.refused.isEmpty());
        WritePlan(*db, p);
        QCOMPARE(rows("SELECT 班级, 考号, 名称 FROM 学生"),
                 (QList<QVariantList>{{"一班", "100120060001", "张三"}}));
    }

    // 4. A formula written by a program without its result.
    void formulasWithoutStoredResults() {
        if (!HaveOffice()) QSKIP("LibreOffice is not installed");
        if (!HavePython("xlsxwriter")) QSKIP("python3-xlsxwriter is not installed");
        const QString path = file("formula.xlsx");
        // xlsxwriter does not evaluate formulas, so the value of column 2 has to be calculated
        // when the file is read.
        Python(QStringLiteral(R"(
import sys, xlsxwriter
wb = xlsxwriter.Workbook(sys.argv[1]); ws = wb.add_worksheet('选择题')
ws.write_row(0, 0, ['题目', '答案', 'A', 'B', 'C', 'D', '难易度'])
ws.write_row(1, 0, ['公式给出答案', None, '甲', '乙', '丙', '丁', '容易'])
ws.write_formula(1, 1, '=CHAR(66)')
ws.write_row(2, 0, ['算不出的公式', None, '甲', '乙', '丙', '丁', '容易'])
ws.write_formula(2, 1, '=NOSUCHFUNCTION(1)')
wb.close())"),
               {path});
        // CHAR(66) is the letter B, so the first question gets a usable answer. The unknown
        // function yields #NAME?, and its row is refused with the column and the sheet row; the
        // header is row 1, which makes it row 3.
        const ImportPlan p = plan(Target::Questions, path);
        QCOMPARE(Texts(p.refused),
                 QStringList{"工作表 选择题 第 3 行: 第 2 列的公式无法计算(#NAME?)"});
        // A refused row does not hold back the others: the plan is written with the one question
        // that could be read.
        WritePlan(*db, p);
        QCOMPARE(rows("SELECT 题目, 答案 FROM 选择题"),
                 (QList<QVariantList>{{"公式给出答案", "B"}}));
    }

    // 5. Values looked at: warnings, and the names a table lacks.
    void valuesAreLookedAt() {
        // With 数学 in the table, only the names MATH and 物理 in the file are unknown.
        env->exec("INSERT INTO 类型 (类型名称) VALUES ('数学')");
        write(file("values.csv"), "题目类型,题目,答案,A,B,C,D,实际应填空数,K1,K2,难易度,类型\n"
                                  "选择题,q1,E,1,2,3,4,,,,很难,数学\n"
                                  "选择题,q2,C,1,2,,4,,,,容易,MATH\n"
                                  "填空题,q3,,,,,,3,甲,乙,一般,物理\n"
                                  "填空题,q4,,,,,,2,甲,乙,一般,数学\n");
        // Doubtful values lead to warnings, not refusals, so all four rows stay in the plan.
        ImportPlan p = plan(Target::Questions, file("values.csv"));
        QVERIFY(p.refused.isEmpty());
        // Row 2 has two faults, joined by "; ". In row 3 the answer is C while the cells are 1, 2,
        // empty, 4, so the chosen option is empty. Row 4 claims three blanks but fills only K1 and
        // K2. Row 5 claims two and fills two, and its type is known, so it has no line here.
        QCOMPARE(
            Warnings(p),
            (QStringList{
                "values 2: 答案「E」不是 A、B、C、D 之一; 难易度「很难」不是容易、一般、困难之一",
                "values 3: 答案为 C,但选项 C 是空的; 类型「MATH」不在「类型」表中",
                "values 4: 实际应填空数为 3,但 K1–K5 中填了 2 个答案; "
                "类型「物理」不在「类型」表中"}));
        // Gathers the unknown names over the whole plan, here one from a 选择题 row and one from a
        // 填空题 row, under the table that lacks them.
        QCOMPARE(DescribeMissingNames(p), QStringLiteral("类型「MATH」「物理」"));
        ImportOptions add;
        // With this option WritePlan also adds the missing names. They come after 数学 in the order
        // of ID, in the order the file has them.
        add.addMissingNames = true;
        WritePlan(*db, p, add);
        QCOMPARE(rows("SELECT 类型名称 FROM 类型 ORDER BY ID"),
                 (QList<QVariantList>{{"数学"}, {"MATH"}, {"物理"}}));
        // Both 选择题 rows are stored in spite of their warnings.
        QCOMPARE(env->scalar("SELECT count(*) FROM 选择题").toInt(), 2);
    }

    // Two ways a spreadsheet spoils an exam number once it treats it as a number. Each has its own
    // hint in the message, followed by the same advice to format the column as text.
    void examNumbersMadeNumbers_data() {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("hint");
        QTest::newRow("Excel CSV, as shown") << "csv"
                                             << "以科学计数法保存";
        QTest::newRow("openpyxl number") << "openpyxl"
                                         << "去掉了开头的 0";
    }
    void examNumbersMadeNumbers() {
        QFETCH(QString, tool);
        QFETCH(QString, hint);
        QString path = file("numbers.csv");
        if (tool == "csv") {
            // 1.0012E+11 stands for 100120000000: the digits after the first five are gone, so the
            // real number cannot be worked out and the row has to be refused.
            write(path, "考号,名称\n1.0012E+11,张三\n");
        } else {
            if (!HaveOffice()) QSKIP("LibreOffice is not installed");
            if (!HavePython("openpyxl")) QSKIP("python3-openpyxl is not installed");
            path = file("numbers.xlsx");
            // Both exam numbers are written as numbers. 12006000101 has eleven digits, as a
            // twelve-digit number has once its leading 0 is dropped; 100120060002 still has all
            // twelve.
            Python(QStringLiteral(R"(
import sys, openpyxl
wb = openpyxl.Workbook(); ws = wb.active
ws.append(['考号', '名称']); ws.append([12006000101, '张三']); ws.append([100120060002, '李四'])
wb.save(sys.argv[1]))"),
                   {path});
        }
        const ImportPlan p = plan(Target::Students, path);
        // One row is refused for either tool: the only one in the CSV, and the eleven-digit one in
        // the workbook.
        QCOMPARE(p.refused.size(), 1);
        QVERIFY2(p.refused.first().reason.contains(hint), qPrintable(p.refused.first().reason));
        QVERIFY(p.refused.first().reason.contains("请把考号列设为文本格式"));
        // A whole number kept whole is the exam number it was.
        if (tool != "csv") QCOMPARE(p.accepted(), 1);
    }

    // 6. The same bank twice.
    void theSameBankTwice() {
        // The question 甲 stands under two question types. These are two different questions, so
        // the first import stores both.
        write(file("bank.csv"),
              "题目类型,题目,答案,难易度\n简答题,甲,1,容易\n简答题,乙,2,容易\n计算题,甲,3,容易\n");
        WritePlan(*db, plan(Target::Questions, file("bank.csv")));
        // plan() loads the existing rows anew each time, so this second plan knows what the line
        // above has just stored.
        ImportPlan again = plan(Target::Questions, file("bank.csv"));
        // All three rows are recognised as already in the bank. With default options none is left
        // to write, and writing the plan changes nothing.
        QCOMPARE(again.inBank(), 3);
        QCOMPARE(again.toWrite({}), 0);
        WritePlan(*db, again);
        QCOMPARE(env->scalar("SELECT count(*) FROM 简答题").toInt(), 2);
        ImportOptions addAgain;
        // With addAgain the known rows are written as well: 简答题 goes from 2 to 4 and 计算题 from 1 to
        // 2. It is the same plan as before, so writing a plan once does not use it up.
        addAgain.addAgain = true;
        WritePlan(*db, again, addAgain);
        QCOMPARE(env->scalar("SELECT count(*) FROM 简答题").toInt(), 4);
        QCOMPARE(env->scalar("SELECT count(*) FROM 计算题").toInt(), 2);
    }

    // 8. Dates in one form.
    void datesInOneForm() {
        write(file("dates.csv"),
              "考号,年龄\n100120060001,2009-03-01\n100120060002,03/01/2009\n"
              "100120060003,2009/3/1\n100120060004,2009年3月1日\n100120060005,17\n"
              "100120060006,13/01/2009\n");
        // Slashed dates are read month first: 03/01/2009 becomes 2009-03-01. In 13/01/2009 the
        // first number cannot be a month, so it is taken as the day and gives 2009-01-13. The 17
        // is a plain age and is stored as it stands.
        WritePlan(*db, plan(Target::Students, file("dates.csv")));
        QCOMPARE(rows("SELECT 年龄 FROM 学生 ORDER BY 学生编号"),
                 (QList<QVariantList>{{"2009-03-01"},
                                      {"2009-03-01"},
                                      {"2009-03-01"},
                                      {"2009-03-01"},
                                      {"17"},
                                      {"2009-01-13"}}));
        // Returns instead of skipping, because the CSV half has already been checked and the case
        // should count as passed.
        if (!HaveOffice() || !HavePython("openpyxl")) return;
        // The cell holds a real date shown as 3/1/2009. The stored text must not depend on that
        // display format.
        Python(QStringLiteral(R"(
import sys, datetime, openpyxl
wb = openpyxl.Workbook(); ws = wb.active
ws.append(['考号', '年龄']); ws.append(['100120060007', datetime.date(2009, 3, 1)])
ws['B2'].number_format = 'm/d/yyyy'
wb.save(sys.argv[1]))"),
               {file("dates.xlsx")});
        WritePlan(*db, plan(Target::Students, file("dates.xlsx")));
        QCOMPARE(env->scalar("SELECT 年龄 FROM 学生 WHERE 考号='100120060007'").toString(),
                 QStringLiteral("2009-03-01"));
    }

    // 9. Faults of the files themselves.
    void cutInTheMiddleOfACharacter_data() {
        QTest::addColumn<QByteArray>("bytes");
        // The last character takes three bytes in UTF-8 and two in GB18030. Cutting one byte, two
        // bytes and one byte leaves an unfinished sequence at the end in each row.
        const QByteArray utf8 = QStringLiteral("考号,名称\n100120060001,张三").toUtf8();
        QTest::newRow("UTF-8 without BOM") << utf8.chopped(1);
        QTest::newRow("UTF-8 with BOM") << QByteArray("\xEF\xBB\xBF") + utf8.chopped(2);
        QStringEncoder gb("GB18030");
        QTest::newRow("GB18030")
            << QByteArray(gb.encode(QStringLiteral("考号,名称\n100120060001,张三"))).chopped(1);
    }
    void cutInTheMiddleOfACharacter() {
        QFETCH(QByteArray, bytes);
        write(file("cut.csv"), bytes);
        try {
            // Reading throws before there is a plan. The message has to speak of the cut, which
            // tells the user that the file is incomplete rather than in an unknown encoding.
            plan(Target::Students, file("cut.csv"));
            QFAIL("read");
        } catch (const ExchangeError& e) {
            QVERIFY2(e.message().startsWith("文件在一个字符的中间结束"), qPrintable(e.message()));
        }
    }

    void hugeSparseSheet() {
        if (!HaveOffice()) QSKIP("LibreOffice is not installed");
        if (!HavePython("openpyxl")) QSKIP("python3-openpyxl is not installed");
        // Cells A1 and XFD12000: a few kilobytes, two hundred million cells as CSV.
        Python(QStringLiteral(R"(
import sys, openpyxl
wb = openpyxl.Workbook(); ws = wb.active
ws['A1'] = '考号'; ws['A2'] = '100120060001'; ws['XFD12000'] = 'x'
wb.save(sys.argv[1]))"),
               {file("sparse.xlsx")});
        // Makes sure the fixture is really small, so that a large use of memory can only come from
        // the way it is read.
        QVERIFY(QFileInfo(file("sparse.xlsx")).size() < 10000);
        // ru_maxrss is the highest resident size this process has reached so far, in kilobytes on
        // Linux. It never falls, so the difference shows how far the reading pushed the peak up;
        // 200 * 1024 is 200 MB. RUSAGE_SELF leaves out child processes.
        rusage before{};
        getrusage(RUSAGE_SELF, &before);
        const ImportPlan p = plan(Target::Students, file("sparse.xlsx"));
        rusage after{};
        getrusage(RUSAGE_SELF, &after);
        // The row with the exam number is accepted. The far cell is not silently dropped: XFD is
        // column 16384, which has no name in the header, so row 12000 is refused.
        QCOMPARE(p.accepted(), 1);
        QCOMPARE(Texts(p.refused),
                 QStringList{"工作表 Sheet 第 12000 行: 第 16384 列有内容但没有列名"});
        QVERIFY2(after.ru_maxrss - before.ru_maxrss < 200 * 1024,
                 qPrintable(QString::number(after.ru_maxrss - before.ru_maxrss)));
    }

    void memoryBound() {
        // A sheet of many full rows stops at the bound with a message.
        QByteArray fods =
            "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
            "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
            "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body>"
            "<office:spreadsheet><table:table table:name=\"S\">"
            "<table:table-row table:number-rows-repeated=\"1000000\">"
            "<table:table-cell table:number-columns-repeated=\"1000\" office:value-type=\"string\">"
            "<text:p>x</text:p></table:table-cell></table:table-row>"
            "</table:table></office:spreadsheet></office:body></office:document>";
        // QBuffer reads from fods itself and keeps no copy, so the array has to outlive it. The
        // text is under a kilobyte, yet its repeat attributes stand for 1,000,000 × 1,000 =
        // 1,000,000,000 cells.
        QBuffer buffer(&fods);
        buffer.open(QIODevice::ReadOnly);
        try {
            // The second argument is the bound, here 64 << 20 = 67,108,864. Reading must stop
            // there with an error, not return a shortened sheet.
            ReadFlatOds(buffer, 64 << 20);
            QFAIL("read");
        } catch (const ExchangeError& e) {
            QVERIFY2(e.message().contains("太大"), qPrintable(e.message()));
            QVERIFY(e.message().contains("请把它分成几个文件"));
        }
    }

    void damagedXmlInsideXlsx() {
        if (!HaveOffice()) QSKIP("LibreOffice is not installed");
        if (!HavePython("openpyxl")) QSKIP("python3-openpyxl is not installed");
        // Copies a good workbook part by part and cuts the XML of the first sheet in half. The
        // archive itself stays valid, since the copy gets its own sizes and checksums, so the
        // fault shows only when the XML is parsed.
        Python(QStringLiteral(R"(
import sys, zipfile, openpyxl
wb = openpyxl.Workbook(); ws = wb.active; ws.title = '简答题'
ws.append(['题目', '答案']); ws.append(['题一', '答一'])
wb.save(sys.argv[1] + '.ok')
src = zipfile.ZipFile(sys.argv[1] + '.ok'); dst = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)
for item in src.infolist():
    data = src.read(item.filename)
    if item.filename == 'xl/worksheets/sheet1.xml': data = data[:len(data) // 2]
    dst.writestr(item, data)
dst.close())"),
               {file("damaged.xlsx")});
        try {
            // The first half of the sheet must not be taken for the whole one. The error names the
            // damaged part inside the archive.
            plan(Target::Questions, file("damaged.xlsx"));
            QFAIL("read");
        } catch (const ExchangeError& e) {
            QVERIFY2(e.message().startsWith("文件已损坏,无法读取: xl/worksheets/sheet1.xml"),
                     qPrintable(e.message()));
        }
    }

    // 10. Aiken and GIFT.
    void aiken() {
        // The example of Moodle's documentation of the Aiken format
        // (docs.moodle.org, "Aiken format"), and a question with six options.
        const QString text = QStringLiteral(
            "What is the correct answer to this question?\n"
            "A. Is it this one?\nB. Maybe this answer?\nC. Possibly this one?\nD. Must be this "
            "one!\n"
            "ANSWER: D\n\n"
            "Which LMS has the most quiz import formats?\n"
            "A) Moodle\nB) ATutor\nC) Claroline\nD) Blackboard\nE) WebCT\nF) Ilias\nANSWER: A\n");
        write(file("aiken.txt"), text.toUtf8());
        // A plain text file becomes one sheet named after the file, and the rows in its messages
        // are the lines of the text.
        ImportPlan p = plan(Target::Questions, file("aiken.txt"));
        QCOMPARE(Texts(p.refused),
                 QStringList{"工作表 aiken 第 8 行: 有 6 个选项,选择题只有 A–D 四个"});
        WritePlan(*db, p);
        // The letter and the mark after it are cut off each option; the letter after ANSWER: is
        // stored as the answer.
        QCOMPARE(rows("SELECT 题目, 答案, A, B, C, D FROM 选择题"),
                 (QList<QVariantList>{{"What is the correct answer to this question?", "D",
                                       "Is it this one?", "Maybe this answer?",
                                       "Possibly this one?", "Must be this one!"}}));
    }

    // Each kind of question goes to the table that fits it: multiple choice and missing word to
    // 选择题, short answer to 填空题, essay to 简答题. True-false, matching and numerical questions have no
    // such table and are refused one by one, while the rest of the file is still imported.
    void gift() {
        // Examples of Moodle's documentation of the GIFT format (docs.moodle.org,
        // "GIFT format"): multiple choice, missing word, short answer, essay,
        // true-false, matching, numerical, a comment and a category.
        const QString text = QStringLiteral(
            "// question: 1 name: Grants tomb\n"
            "::Grants tomb::Who is buried in Grant's tomb in New York City? {\n"
            "=Grant\n~No one\n#Was true for 12 years\n~Napoleon\n~Churchill\n}\n\n"
            "$CATEGORY: tom/x/y/z\n\n"
            "Moodle costs {~lots of money =nothing ~a small amount} to download from "
            "moodle.org.\n\n"
            "Who's buried in Grant's tomb?{=Grant =Ulysses S. Grant =Ulysses Grant}\n\n"
            "Write a short biography of Dag Hammarskjöld. {}\n\n"
            "Grant is buried in Grant's tomb.{F}\n\n"
            "Which animal eats which food? { =cat -> cat food =dog -> dog food }\n\n"
            "When was Ulysses S. Grant born?{#1822:5}\n\n"
            "What is 2 \\{ 3 \\}? {=\\= sign ~plus}\n");
        write(file("bank.gift"), text.toUtf8());
        ImportPlan p = plan(Target::Questions, file("bank.gift"));
        QCOMPARE(Texts(p.refused),
                 (QStringList{"工作表 bank 第 18 行: 判断题不是本系统的题目类型",
                              "工作表 bank 第 20 行: 匹配题不是本系统的题目类型",
                              "工作表 bank 第 22 行: 数值题不是本系统的题目类型"}));
        // One blank with three accepted answers: the first is kept, the others named.
        const QStringList warnings = Warnings(p).filter("bank 14:");
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings.first().startsWith(
                     "bank 14: 其他可接受的答案「Ulysses S. Grant」「Ulysses Grant」"
                     "没有导入(填空题每空只有一个答案)"),
                 qPrintable(warnings.first()));
        WritePlan(*db, p);
        // The answer is the letter of the option marked with =. In the second question this is
        // "nothing", the second option, so B. The ::title::, the feedback after # and the comment
        // are not stored, the gap of the missing word becomes __, and \{ and \= lose their
        // backslash. Options a question lacks are stored as NULL.
        QCOMPARE(rows("SELECT 题目, 答案, A, B, C, D FROM 选择题 ORDER BY ID"),
                 (QList<QVariantList>{
                     {"Who is buried in Grant's tomb in New York City?", "A", "Grant", "No one",
                      "Napoleon", "Churchill"},
                     {"Moodle costs __ to download from moodle.org.", "B", "lots of money",
                      "nothing", "a small amount", QVariant()},
                     {"What is 2 { 3 }?", "A", "= sign", "plus", QVariant(), QVariant()}}));
        // The number of blanks is the text "1": three accepted answers do not make three blanks.
        QCOMPARE(rows("SELECT 题目, 实际应填空数, K1 FROM 填空题"),
                 (QList<QVariantList>{{"Who's buried in Grant's tomb?", "1", "Grant"}}));
        // Empty braces mark an essay question, which has no answer to store, so the column is
        // NULL.
        QCOMPARE(
            rows("SELECT 题目, 答案 FROM 简答题"),
            (QList<QVariantList>{{"Write a short biography of Dag Hammarskjöld.", QVariant()}}));
    }

    // 11. CSV safety, and a full disk.
    void csvCellsAreNoFormulas() {
        // Between them the texts start with =, +, @, - and a tab, beginnings that a spreadsheet
        // may take for a formula when it opens a CSV file. "plain" is there to show that other
        // text is left alone.
        env->exec(
            "INSERT INTO 简答题 (题目, 答案) VALUES ('=HYPERLINK(\"http://x\",\"点我\")', '+1'),"
            " ('@SUM(A1)', '-2'), ('\tTab', 'plain')");
        SaveBook(file("bank.csv"), BankBook(*db, true));
        // Reads the raw cells without the importer, so the apostrophe put before each such text
        // can be seen. mid(1, 2) passes over the first column and takes question and answer.
        const Sheet sheet = ReadCsvFile(file("bank.csv"));
        QCOMPARE(sheet.rows.at(1).mid(1, 2),
                 (QStringList{"'=HYPERLINK(\"http://x\",\"点我\")", "'+1"}));
        QCOMPARE(sheet.rows.at(2).mid(1, 2), (QStringList{"'@SUM(A1)", "'-2"}));
        QCOMPARE(sheet.rows.at(3).mid(1, 2), (QStringList{"'\tTab", "plain"}));
        // Read back by the import, every text is as it was.
        env->exec("DELETE FROM 简答题");
        // The import takes the apostrophe off again. Export and import must keep to the same rule,
        // or each round would change the questions.
        WritePlan(*db, plan(Target::Questions, file("bank.csv")));
        QCOMPARE(rows("SELECT 题目, 答案 FROM 简答题 ORDER BY ID"),
                 (QList<QVariantList>{{"=HYPERLINK(\"http://x\",\"点我\")", "+1"},
                                      {"@SUM(A1)", "-2"},
                                      {"\tTab", "plain"}}));
        // A mark that is text "=1+1" is guarded too; a number is not.
        env->exec(
            "INSERT INTO 试卷 VALUES ('P', '简答题', 1, 5, '全部'), ('P', '简答题', 2, 5, '全部')");
        env->exec(
            "INSERT INTO 试卷Log (试卷名称, 题目类型, 题目编号, 学生ID, 得分) VALUES "
            "('P', '简答题', 1, '100120060001', '=1+1'), ('P', '简答题', 2, '100120060001', '-1')");
        // In the mark sheet the last two cells are the marks of the two questions. "-1" reads as a
        // number and stays bare, though "-2" was guarded as an answer in the bank above.
        SaveBook(file("marks.csv"), MarkBook(*db, "P", MarkOptions{}));
        const QStringList line = ReadCsvFile(file("marks.csv")).rows.at(1);
        QCOMPARE(line.mid(line.size() - 2), (QStringList{"'=1+1", "-1"}));
    }

    void fullDiskKeepsTheOldFile() {
        if (TestEnv::serverMode()) QSKIP("the command names a database file");
        // The fixture's connection and clsCurrentDb are reset before another process works on the
        // same database file, and clsCurrentDb once more after the insert.
        db.reset();
        clsCurrentDb::reset();
        // 4,000 characters of three bytes each are 12,000 bytes in UTF-8, well over the limit set
        // below, so the export cannot finish.
        env->exec("INSERT INTO 简答题 (题目) VALUES (?)", {QString(4000, QChar(0x4E2D))});
        clsCurrentDb::reset();
        const QString target = file("full.csv");
        write(target, "the old file\n");
        // A file may grow to 1 KB only: the disk is full after that.
        QProcess tool;
        // Going over the limit normally kills the process with SIGXFSZ. With the signal ignored,
        // which exec passes on, the write fails with an error the tool can handle. The shell takes
        // the tool's path as $0 and the remaining arguments as "$@", so paths need no quoting.
        tool.start("/bin/sh", {"-c", "trap '' XFSZ; ulimit -f 1; exec \"$0\" \"$@\"",
                               QStringLiteral(QORVEL_EXCHANGE_TOOL), "export", "questions", target,
                               "--db", env->dbPath()});
        QVERIFY(tool.waitForFinished(60000));
        // A failed export has to be told in three ways: the exit code, a message that the old file
        // is unchanged, and no word of success on standard output.
        QCOMPARE(tool.exitCode(), 1);
        const QString err = QString::fromUtf8(tool.readAllStandardError());
        QVERIFY2(err.contains("无法写入文件") && err.contains("原有的文件没有改动"),
                 qPrintable(err));
        QVERIFY(!QString::fromUtf8(tool.readAllStandardOutput()).contains("已写入"));
        QFile f(target);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The message is held against the disk: the target still has its old bytes, and no .part
        // file is left beside it.
        QCOMPARE(f.readAll(), QByteArray("the old file\n"));
        QVERIFY(!QFile::exists(target + ".part"));
    }

    // 12. The mark sheet as a spreadsheet reader sees it.
    void markSheetReadyToPrint() {
        // SaveBook writes the file and openpyxl reads it, so this case does not need LibreOffice.
        if (!HavePython("openpyxl")) QSKIP("python3-openpyxl is not installed");
        // The two questions carry 40 and 60 points, 100 in full. The student gets 40 and 30
        // further down, a total of 70.
        env->exec("INSERT INTO 试卷 VALUES ('期末考试', '选择题', 1, 40, '全部'), ('期末考试', "
                  "'简答题', 1, 60, '全部')");
        env->exec("INSERT INTO 班级 (名称) VALUES ('2026级计算机一班')");
        env->exec("INSERT INTO 学生 (班级, 考号, 名称) VALUES ('2026级计算机一班', '010120060001', "
                  "'欧阳修远')");
        env->exec("INSERT INTO 试卷Log (试卷名称, 题目类型, 题目编号, 学生ID, 得分) VALUES "
                  "('期末考试', '选择题', 1, '010120060001', '40'), ('期末考试', '简答题', 1, "
                  "'010120060001', '30')");
        // The 60 is a percentage: of 100 points it makes a pass line of 60, as the title says.
        // With 70 the student passes, and is first as the only one.
        SaveBook(file("marks.xlsx"),
                 MarkBook(*db, "期末考试", MarkOptions{false, 60, QDate(2026, 7, 1)}));
        // For the cells that matter the script gives the value together with openpyxl's data type,
        // "s" for text and "n" for a number, since 70 and "70" look alike on the sheet.
        const QByteArray json = Python(QStringLiteral(R"(
import sys, json, openpyxl
wb = openpyxl.load_workbook(sys.argv[1]); ws = wb['成绩']
cell = lambda ref: [ws[ref].value, ws[ref].data_type]
print(json.dumps({
  'title': cell('A1'), 'merged': [str(r) for r in ws.merged_cells.ranges],
  'header': [c.value for c in ws[2]], 'exam': cell('B3'), 'name': cell('C3'), 'total': cell('F3'),
  'rank': cell('G3'), 'pass': cell('H3'),
  'widthClass': ws.column_dimensions['A'].width, 'widthExam': ws.column_dimensions['B'].width,
  'widthName': ws.column_dimensions['C'].width, 'freeze': ws.freeze_panes,
  'filter': ws.auto_filter.ref, 'orientation': ws.page_setup.orientation,
  'fitWidth': 1 if ws.page_setup.fitToWidth is None else int(ws.page_setup.fitToWidth),
  'fitHeight': ws.page_setup.fitToHeight,
  'fit': ws.sheet_properties.pageSetUpPr.fitToPage, 'repeat': ws.print_title_rows,
  'paper': ws.page_setup.paperSize, 'footer': ws.oddFooter.center.text}, ensure_ascii=False)))"),
                                       {file("marks.xlsx")});
        const QJsonObject o = QJsonDocument::fromJson(json).object();
        // A script that failed prints nothing. Stopping here gives one clear failure instead of a
        // row of empty values.
        QVERIFY2(!o.isEmpty(), json.constData());
        auto pair = [&](const char* key) { return o.value(key).toVariant().toList(); };
        QCOMPARE(pair("title").at(0).toString(),
                 QStringLiteral("试卷「期末考试」成绩单  2026-07-01  满分 100,及格线 60(60%)"));
        // The title spans all columns: the nine named below and one for each of the two questions
        // make eleven, A to K.
        QCOMPARE(o.value("merged").toVariant().toStringList(), QStringList{"A1:K1"});
        QCOMPARE(o.value("header").toVariant().toStringList().mid(0, 9),
                 (QStringList{"班级", "考号", "名称", "选择题", "简答题", "总分", "名次", "及格",
                              "备注"}));
        // The exam number keeps its leading 0 as text; marks are numbers.
        QCOMPARE(pair("exam"), (QVariantList{"010120060001", "s"}));
        QCOMPARE(pair("name"), (QVariantList{"欧阳修远", "s"}));
        // Total and rank have to be numbers, or a spreadsheet could not sort or add them up.
        QCOMPARE(pair("total"), (QVariantList{70, "n"}));
        QCOMPARE(pair("rank"), (QVariantList{1, "n"}));
        QCOMPARE(pair("pass"), (QVariantList{"及格", "s"}));
        // Whole exam numbers and names in view.
        QVERIFY(o.value("widthExam").toDouble() >= 14);
        QVERIFY(o.value("widthClass").toDouble() >= DisplayWidth("2026级计算机一班"));
        QVERIFY(o.value("widthName").toDouble() >= DisplayWidth("欧阳修远"));
        // Freezing at D3 keeps what is above and to the left in view: the title and header rows,
        // and the columns with class, exam number and name.
        QCOMPARE(o.value("freeze").toString(), QStringLiteral("D3"));
        // The filter starts at the header in row 2, not at the title, and ends with the last
        // student, here row 3.
        QCOMPARE(o.value("filter").toString(), QStringLiteral("A2:K3"));
        QCOMPARE(o.value("orientation").toString(), QStringLiteral("landscape"));
        // One page wide (an absent fitToWidth is 1 in the file format), as many tall as needed.
        QVERIFY(o.value("fit").toBool());
        QCOMPARE(o.value("fitWidth").toInt(), 1);
        QCOMPARE(o.value("fitHeight").toInt(), 0);
        // Row 2 is printed again on each page, so the columns keep their names on later pages.
        QCOMPARE(o.value("repeat").toString(), QStringLiteral("$2:$2"));
        QCOMPARE(o.value("paper").toVariant().toInt(), 9); // A4
        // &P and &N are header and footer codes that the spreadsheet program replaces by the page
        // number and the number of pages.
        QCOMPARE(o.value("footer").toString(), QStringLiteral("第 &P 页,共 &N 页"));
    }

    // 14. The templates' drop-down lists.
    void templateLists() {
        if (!HavePython("openpyxl")) QSKIP("python3-openpyxl is not installed");
        env->exec("INSERT INTO 类型 (类型名称) VALUES ('数学'), ('语文')");
        // With the 40 added below this makes 41 classes, the number of rows the list on the hidden
        // sheet must have.
        env->exec("INSERT INTO 班级 (名称) VALUES ('一班')");
        env->exec("INSERT INTO 学校 (名称) VALUES ('第一中学')");
        for (int i = 0; i < 40; ++i) // more class names than a list of values holds
            env->exec("INSERT INTO 班级 (名称) VALUES (?)",
                      {QStringLiteral("2026级计算机专业%1班").arg(i)});
        SaveBook(file("q.xlsx"), TemplateBook(*db, Target::Questions));
        SaveBook(file("s.xlsx"), TemplateBook(*db, Target::Students));
        // The result is keyed by the last six characters of each path, exactly "q.xlsx" and
        // "s.xlsx". The lists are sorted because their order in the file does not matter to the
        // comparison.
        const QByteArray json = Python(QStringLiteral(R"(
import sys, json, openpyxl
out = {}
for path in sys.argv[1:]:
    wb = openpyxl.load_workbook(path); ws = wb.worksheets[0]
    out[path[-6:]] = {'lists': sorted([str(v.sqref) + ' ' + v.formula1 for v in ws.data_validations.dataValidation]),
                      'row2': [c.value for c in ws[2]], 'examFormat': ws['B2'].number_format,
                      'hidden': [s.title for s in wb.worksheets if s.sheet_state == 'hidden']}
print(json.dumps(out, ensure_ascii=False)))"),
                                       {file("q.xlsx"), file("s.xlsx")});
        const QJsonObject o = QJsonDocument::fromJson(json).object();
        QVERIFY2(!o.isEmpty(), json.constData());
        const QJsonObject q = o.value("q.xlsx").toObject();
        // Rows 2 to 5001 are 5,000 rows below the header. Short lists stand in the rule itself, in
        // quotes; the last one comes from the 类型 table, so it follows the names in the database.
        QCOMPARE(q.value("lists").toVariant().toStringList(),
                 (QStringList{"A2:A5001 \"选择题,填空题,设计题,简答题,计算题\"",
                              "Q2:Q5001 \"容易,一般,困难\"", "R2:R5001 \"数学,语文\""}));
        // The row under the header is an example, marked as such in its question text.
        QVERIFY(q.value("row2").toVariant().toStringList().at(1).startsWith("【示例】"));
        const QJsonObject s = o.value("s.xlsx").toObject();
        // @ is the text format. With it an exam number typed into column B keeps its leading 0.
        QCOMPARE(s.value("examFormat").toString(), QStringLiteral("@"));
        QCOMPARE(s.value("hidden").toVariant().toStringList(), QStringList{"列表"});
        // The class names are too long for a list inside the rule, which Excel limits to 255
        // characters, so the rule refers to 41 cells of the hidden sheet.
        QVERIFY(s.value("lists").toVariant().toStringList().contains("A2:A5001 列表!$A$1:$A$41"));
    }

    // 15. The command lines.
    void commandLineConventions() {
        if (TestEnv::serverMode()) QSKIP("the commands name a database file");
        // Lets go of the database before the tools open the same file as processes of their own.
        db.reset();
        clsCurrentDb::reset();
        struct Run {
            int code;
            QString out, err;
        };
        // Runs a tool and collects its exit code and both outputs. A tool still running after 20
        // seconds is killed and reported with code -1, which fails the checks for 0 or 1 instead
        // of blocking the test run.
        auto run = [](const QString& program, const QStringList& args) {
            QProcess p;
            p.start(program, args);
            // A tool that tries to read its input gets the end of it at once and does not wait for
            // someone to type.
            p.closeWriteChannel(); // nothing on standard input
            if (!p.waitForFinished(20000)) {
                p.kill();
                p.waitForFinished();
                return Run{-1, {}, QStringLiteral("hung")};
            }
            return Run{p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                       QString::fromUtf8(p.readAllStandardError())};
        };
        const QString exchange = QStringLiteral(QORVEL_EXCHANGE_TOOL);
        const QString newdb = QStringLiteral(QORVEL_NEWDB_TOOL);
        for (const QString& tool : {exchange, newdb}) {
            for (const char* help : {"--help", "-h"}) {
                // Help that was asked for is a normal result: code 0, on standard output, with
                // nothing on standard error.
                const Run r = run(tool, {help});
                QCOMPARE(r.code, 0);
                QVERIFY(r.out.startsWith("用法:"));
                QVERIFY(r.err.isEmpty());
            }
            const Run version = run(tool, {"--version"});
            QCOMPARE(version.code, 0);
            QVERIFY2(version.out.contains(QRegularExpression("^qorvel-\\w+ \\d+\\.\\d+")),
                     qPrintable(version.out));
            // The reverse of the help case: code 1, the message on standard error, and standard
            // output empty, so a script reading the output gets nothing wrong.
            const Run unknown = run(tool, {"--frobnicate", "x"});
            QCOMPARE(unknown.code, 1);
            QVERIFY2(unknown.err.contains("未知的选项: --frobnicate"), qPrintable(unknown.err));
            QVERIFY(unknown.out.isEmpty());
        }
        // --dry-run writes nothing.
        write(file("s.csv"), "考号,名称\n100120069001,甲\n");
        // The trial run reports the same count an import would, yet the table must still be empty
        // afterwards.
        Run r = run(exchange,
                    {"import", "students", file("s.csv"), "--dry-run", "--db", env->dbPath()});
        QCOMPARE(r.code, 0);
        QVERIFY2(r.out.contains("将导入: 学生 1 行(试运行,没有写入任何数据)"), qPrintable(r.out));
        QCOMPARE(env->scalar("SELECT count(*) FROM 学生").toInt(), 0);
        // The query above went to the database from this process, so it is let go again before the
        // next tool starts.
        clsCurrentDb::reset();
        // libxlsxwriter's own English lines do not reach the user.
        r = run(exchange,
                {"export", "questions", file("no/such/folder/q.xlsx"), "--db", env->dbPath()});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.startsWith("无法写入文件"), qPrintable(r.err));
        QVERIFY2(!r.err.contains("[ERROR]") && !r.err.contains("workbook_close"),
                 qPrintable(r.err));
        // The same command with a folder that exists succeeds, this time for a template.
        r = run(exchange,
                {"export", "template", "students", file("t.xlsx"), "--db", env->dbPath()});
        QCOMPARE(r.code, 0);
        QVERIFY(QFile::exists(file("t.xlsx")));
        r = run(exchange, {"export", "questions", file("gb.csv"), "--encoding", "big5", "--db",
                           env->dbPath()});
        // An unknown encoding is an error that names the value given; the tool does not fall back
        // to another one.
        QCOMPARE(r.code, 1);
        QVERIFY(r.err.contains("未知的编码: big5"));
        // qorvel-newdb makes no folders, and does not wait on a FIFO.
        r = run(newdb, {file("missing/folder/Data.mdb")});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains("文件夹不存在"), qPrintable(r.err));
        // Looks at the outermost missing folder, so a folder made halfway would be noticed too.
        QVERIFY(!QFileInfo::exists(file("missing")));
        const QByteArray fifo = QFile::encodeName(file("fifo"));
        // Opening a FIFO for reading waits until someone writes to it. The tool has to look at the
        // kind of file first, or run() reports it as hung.
        QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
        r = run(newdb, {"--check", file("fifo")});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains("不是普通文件"), qPrintable(r.err));
        // A device that never ends: reading it to find out whether it is a database would not stop
        // either.
        r = run(newdb, {"--check", "/dev/zero"});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains("不是普通文件"), qPrintable(r.err));
        // A password written into a connection string is never shown.
        r = run(newdb, {"--server", "host=" + file("no-server") + " dbname=x password=sekrit99"});
        QCOMPARE(r.code, 1);
        // Both outputs are searched, because the failed connection string is shown to the user. It
        // appears with *** in place of the password.
        QVERIFY2(!r.err.contains("sekrit99") && !r.out.contains("sekrit99"), qPrintable(r.err));
        QVERIFY2(r.err.contains("password=***"), qPrintable(r.err));
    }
};

// Unlike the CSV tests this uses QTEST_MAIN, which creates the GUI or widgets application when the
// test is built with those modules.
QTEST_MAIN(TestFaults)
#include "tst_exchange_faults.moc"
