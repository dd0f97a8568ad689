// Import and export against a real database file: every reading format, the
// refused rows and their reasons, all or nothing, the bank's round trip and
// template, the mark sheet cell by cell, bad files, and the command line.

#include "base/password.h"
#include "base/settings.h"
#include "data/currentdb.h"
#include "data/schema.h"
#include "data/server.h"
#include "exchange/csv.h"
#include "exchange/exporter.h"
#include "exchange/importer.h"
#include "exchange/office.h"
#include "importfixture.h"
#include "papers/writer/libreoffice.h"
#include "support/pgproxy.h"
#include "support/testenv.h"

#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace qorvel;
using namespace qorvel::exchange;
using qorvel::test::HaveOffice;
using qorvel::test::ImportFixture;
using qorvel::test::PgProxy;
using qorvel::test::Refusals;
using qorvel::test::TestEnv;

namespace {

// Joins the two parts with no separator, so QORVEL_FIXTURES has to end in a slash. Fixture("")
// therefore gives the bare directory, to which the data-driven tests add a file name held in a
// QString.
QString Fixture(const char* name) {
    return QStringLiteral(QORVEL_FIXTURES) + QString::fromUtf8(name);
}

} // namespace

// Most tests here take the same path: plan() reads a file and sorts its rows into accepted and
// refused without storing anything, Refusals() turns the refused ones into text to compare,
// WritePlan() stores the accepted ones, and env queries the tables directly to see what arrived.
// Database rows a test needs beforehand must be inserted before plan() if the plan is to know of
// them; two tests insert afterwards or add a trigger on purpose.
class TestImport : public ImportFixture {
    Q_OBJECT

    int count(const QString& table) {
        // The table name is pasted between brackets because a name cannot be bound as a value.
        // Rows a test inserted itself are counted too, so expected totals include them.
        return env->scalar(QStringLiteral("SELECT count(*) FROM [") + table + "]").toInt();
    }
    // SELECT * puts the ID in the first column, which bankRoundTrip() relies on when it removes
    // that column before comparing.
    QList<QVariantList> bank(const QString& kind) {
        return env->rows(QStringLiteral("SELECT * FROM [") + kind + "] ORDER BY ID");
    }
    // Puts at least one row into the table of each of the five kinds, so a round trip that loses a
    // whole kind is noticed.
    void seedBank() {
        // The first row holds a comma, a quote and a line break, the three characters that force
        // quoting in CSV. The second has a character outside the basic plane, and NULL in A beside
        // an empty text in B, which an export to text cannot tell apart.
        env->exec(
            QStringLiteral("INSERT INTO 选择题 (题目, 答案, A, B, C, D, 难易度, 类型) VALUES "
                           "('逗号, 引号\"与\n换行', 'A', '1', '2', '3', '4', '容易', '数学'),"
                           "('😀', 'B', NULL, '', 'c', 'd', '一般', NULL)"));
        env->exec(QStringLiteral(
            "INSERT INTO 填空题 (题目, 实际应填空数, K1, K2, K3, K4, K5, 难易度, 类型)"
            " VALUES ('__', '1', '甲', NULL, NULL, NULL, NULL, '困难', '语文')"));
        env->exec(
            QStringLiteral("INSERT INTO 设计题 (题目, 答案, 答案文档名, 题目文档名, 难易度, 类型)"
                           " VALUES ('设计', '答', 'a.doc', 'q.doc', '一般', '计算机应用')"));
        env->exec(QStringLiteral(
            "INSERT INTO 简答题 (题目, 答案, 难易度, 类型) VALUES ('简答', '答', '一般', 'x')"));
        env->exec(QStringLiteral("INSERT INTO 计算题 (题目, 答案, 公式文档名, 难易度, 类型) VALUES "
                                 "('计算', '42', 'f.doc', '困难', 'x')"));
    }

private Q_SLOTS:
    // Runs before every test function and every data row, so no row sees what an earlier one
    // stored, and the auto-numbers the tests filter on start afresh.
    void init() { open(); }
    void cleanup() { close(); }

    // ---- reading each format --------------------------------------------

    void workbookFormats_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("xlsx") << "questions.xlsx";
        QTest::newRow("xls") << "questions.xls";
        QTest::newRow("ods") << "questions.ods";
    }
    void workbookFormats() {
        if (!HaveOffice()) QSKIP("LibreOffice is not installed");
        QFETCH(QString, name);
        const ImportPlan p = plan(Target::Questions, Fixture("") + name);
        QStringList refused = Refusals(p);
        // Sorted so that the comparison does not depend on the order in which the sheets of each
        // format are visited.
        refused.sort();
        QCOMPARE(refused, (QStringList{"工作表 杂项 第 3 行: 未知的题目类型「论述题」",
                                       "工作表 选择题 第 5 行: 题目为空"}));
        // The notes page is neither a kind nor names one per row: passed over.
        QCOMPARE(p.notes.size(), 1);
        // A sheet passed over as a whole goes to notes, not to refused, so it does not appear
        // among the two refusals compared above.
        QCOMPARE(
            DescribeRefusal(p.notes.first()),
            QStringLiteral("工作表 说明: 工作表名不是题目类型,表头中也没有「题目类型」列,未导入"));
        // Refused rows do not stop the write: WritePlan() stores the accepted rows of the same
        // plan. The caller decides beforehand whether refusals should prevent it, as the command
        // line does without --skip-refused.
        WritePlan(*db, p);
        // The formula's value and the merged cell's first value are imported.
        QCOMPARE(env->rows("SELECT 题目, 答案, A, D, 难易度, 类型 FROM 选择题 ORDER BY ID"),
                 (QList<QVariantList>{
                     {"CPU 的中文名称是", "A", "中央处理器", "运算器", "容易", "计算机应用"},
                     {"二加三等于几", "B", "4", "7", "一般", "数学"},
                     {"合并单元格的题目", QVariant(), "甲", "丁", "困难", "语文"}}));
        // One blank fills K1 only and leaves K2 NULL; two blanks fill both. The emoji checks that
        // characters outside the basic plane survive the conversion of each format.
        QCOMPARE(env->rows("SELECT 题目, 实际应填空数, K1, K2 FROM 填空题 ORDER BY ID"),
                 (QList<QVariantList>{{"中国的首都是__", "1", "北京", QVariant()},
                                      {"__和__是两种颜色 😀", "2", "红", "蓝"}}));
        QCOMPARE(env->rows("SELECT 题目, 答案 FROM 简答题"),
                 (QList<QVariantList>{{"什么是操作系统", "管理计算机资源的软件"}}));
    }

    void csvQuestions() {
        // A CSV has no sheets, so its base name stands in for the sheet name in the messages, and
        // the kind of each row comes from its 题目类型 column. That is why one file can feed three
        // tables.
        const ImportPlan p = plan(Target::Questions, Fixture("questions.csv"));
        QCOMPARE(Refusals(p), (QStringList{"工作表 questions 第 4 行: 列「K1」不属于选择题",
                                           "工作表 questions 第 5 行: 未知的题目类型「问答题」",
                                           "工作表 questions 第 6 行: 第 12 列有内容但没有列名"}));
        QCOMPARE(DescribeAccepted(p), QStringLiteral("选择题 1 行, 简答题 1 行, 填空题 1 行"));
        WritePlan(*db, p);
        // Quoted fields lose their outer quotes, doubled quotes become single ones, and a line
        // break inside quotes stays in the text instead of starting a new row.
        QCOMPARE(env->scalar("SELECT 题目 FROM 选择题").toString(),
                 QStringLiteral("带逗号, 和\"引号\"的题目"));
        QCOMPARE(env->scalar("SELECT 题目 FROM 简答题").toString(),
                 QStringLiteral("跨行的题目\n第二行"));
    }

    void gb18030Students() {
        // Stored before the plan is made, so that the row with this number is refused as existing.
        // It also takes 学生编号 1, which is why the query below asks for numbers above 1.
        env->exec("INSERT INTO 学生 (考号, 名称) VALUES ('100120060001', '已有')");
        const ImportPlan p = plan(Target::Students, Fixture("students_gb18030.csv"));
        QCOMPARE(Refusals(p),
                 (QStringList{
                     "工作表 students_gb18030 第 4 行: 考号「10012006010」长度不是 12 个字符(例如 "
                     "100120060001)"
                     "(表格软件可能把考号当作数字,去掉了开头的 0;请把考号列设为文本格式后重新输入)",
                     "工作表 students_gb18030 第 5 行: 考号「100120060101」与工作表 "
                     "students_gb18030 第 2 行重复",
                     "工作表 students_gb18030 第 6 行: 考号「100120060001」已存在",
                     "工作表 students_gb18030 第 7 行: 考号为空"}));
        // The last name holds 𠀀, which takes four bytes in GB18030 and two QChars in memory; a
        // decoder limited to two-byte characters would spoil it.
        WritePlan(*db, p);
        QCOMPARE(
            env->rows("SELECT 班级, 考号, 名称, 年龄, 学校, 类型 FROM 学生 WHERE 学生编号 > 1 "
                      "ORDER BY 学生编号"),
            (QList<QVariantList>{{"一班", "100120060101", "张三", "18", "第一中学", "计算机应用"},
                                 {"二班", "100120060102", "李四", "19", "第二中学", "数学"},
                                 {"四班", "100120060103", "周𠀀九", "21", "第三中学", "语文"}}));
    }

    void teachersKeepOnlyHashes() {
        // Takes 教师编号 1, so the query below skips it and sees only the two imported teachers.
        env->exec("INSERT INTO 教师 (教师名称) VALUES ('王老师')");
        const ImportPlan p = plan(Target::Teachers, Fixture("teachers.csv"));
        QCOMPARE(
            Refusals(p),
            (QStringList{"工作表 teachers 第 4 行: 教师名称为空",
                         "工作表 teachers 第 5 行: 教师「刘老师」与工作表 teachers 第 2 行重复",
                         "工作表 teachers 第 6 行: 教师「王老师」已存在"}));
        WritePlan(*db, p);
        const auto rows = env->rows(
            "SELECT 教师名称, 教师口令, 学校 FROM 教师 WHERE 教师编号 > 1 ORDER BY 教师编号");
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(0).at(0).toString(), QStringLiteral("刘老师"));
        // The stored text has to be recognised as a hash, accept the password from the file and
        // reject another one. Checking only that it differs from the plain text would not show
        // that the teacher can still sign in.
        const QString stored = rows.at(0).at(1).toString();
        QVERIFY(IsPasswordHash(stored));
        QVERIFY(VerifyPassword(stored, QStringLiteral("secret1")).ok);
        QVERIFY(!VerifyPassword(stored, QStringLiteral("secret2")).ok);
        QVERIFY(rows.at(1).at(1).isNull()); // no password given, none stored
        // A count of 0 converts to false. The search covers all teachers, and a NULL password
        // matches no LIKE, so it does not disturb the count.
        QVERIFY(!env->scalar("SELECT count(*) FROM 教师 WHERE 教师口令 LIKE '%secret1%'").toBool());
    }

    void sheetNameWithPlaceMarker() {
        // A sheet (here the file) named with "%1" is shown as named.
        const QString path = file("学生%1.csv");
        // The repeated number forces a refusal that names the sheet twice. If the message were
        // filled by successive arg() calls, the "%1" inside the name would be taken for a place to
        // fill by the next call.
        write(path, "考号,名称\n100120060201,甲\n100120060201,乙\n");
        const ImportPlan p = plan(Target::Students, path);
        QCOMPARE(Refusals(p), QStringList{"工作表 学生%1 第 3 行: 考号「100120060201」与工作表 "
                                          "学生%1 第 2 行重复"});
    }

    // Exam numbers as the sign-in looks them up: full-width forms folded, the
    // blanks around them gone, before they are checked and stored.
    void examNumbersAsTyped() {
        env->exec("INSERT INTO 学生 (考号, 名称) VALUES ('AB0120060001', '已有')");
        const QString path = file("numbers.csv");
        // Row 2 is full-width and row 4 the same number in plain digits, so they collide only once
        // folded. Row 5 is full-width and lower case, and has to match the stored AB0120060001
        // without regard to case.
        write(path, QStringLiteral("考号,名称\n１００１２００６０２０１,甲\n 100120060202 ,乙\n"
                                   "100120060201,丙\nａｂ０１２００６０００１,丁\n")
                        .toUtf8());
        const ImportPlan p = plan(Target::Students, path);
        QCOMPARE(
            Refusals(p),
            (QStringList{"工作表 numbers 第 4 行: 考号「100120060201」与工作表 numbers 第 2 行重复",
                         "工作表 numbers 第 5 行: 考号「ab0120060001」已存在"}));
        // What is stored is the folded and trimmed number, not the text of the file. The refusal
        // above also shows the folded form but keeps the typed case, "ab".
        WritePlan(*db, p);
        QCOMPARE(env->rows("SELECT 考号, 名称 FROM 学生 WHERE 学生编号 > 1 ORDER BY 学生编号"),
                 (QList<QVariantList>{{"100120060201", "甲"}, {"100120060202", "乙"}}));
    }

    // Names compare as the database compares them: ASCII letters without
    // their case, and nothing else folded.
    void accentsAreOtherNames() {
        env->exec("INSERT INTO 教师 (教师名称) VALUES ('José')");
        const QString path = file("teachers.csv");
        // Against the stored José, JOSÉ is new because É and é are different letters here, while
        // josé differs only in the ASCII J and is refused. In the same way ÉVA repeats Éva, but
        // évA does not.
        write(path, QStringLiteral("教师名称\nJOSÉ\njosé\nÉva\nÉVA\névA\n").toUtf8());
        const ImportPlan p = plan(Target::Teachers, path);
        QCOMPARE(
            Refusals(p),
            (QStringList{"工作表 teachers 第 3 行: 教师「josé」已存在",
                         "工作表 teachers 第 5 行: 教师「ÉVA」与工作表 teachers 第 4 行重复"}));
        WritePlan(*db, p);
        // One teacher from before plus JOSÉ, Éva and évA.
        QCOMPARE(count("教师"), 4);
    }

    // Text holding U+0000 is refused with its row and column; nothing of it
    // reaches the database.
    void textHoldingNulRefused() {
        // The sheet is built in memory and handed to PlanImport() directly, so the check is tested
        // on its own, whatever a file reader might do with such a character. The header is row 1,
        // which makes the bad cell row 2, column 2.
        Sheet sheet;
        sheet.name = QStringLiteral("学生");
        sheet.rows = {{QStringLiteral("考号"), QStringLiteral("名称")},
                      {QStringLiteral("100120060301"), QStringLiteral("甲") + QChar(u'\0')},
                      {QStringLiteral("100120060302"), QStringLiteral("乙")}};
        const ImportPlan p =
            PlanImport(Target::Students, {sheet}, LoadExisting(*db, Target::Students));
        QCOMPARE(Refusals(p),
                 QStringList{"工作表 学生 第 2 行: 第 2 列「名称」含有空字符 (U+0000)"});
        // The refused row is left out as a whole, not stored with the character removed; the row
        // after it is unaffected.
        WritePlan(*db, p);
        QCOMPARE(env->rows("SELECT 考号 FROM 学生"), (QList<QVariantList>{{"100120060302"}}));
    }

    // Three desktops (here three runs of the tool) import one class list at
    // once: every student is stored once, on the file (write lock, checked
    // again under it) and on the server (the key on the folded number).
    void concurrentImportsStoreOneClassList() {
        // This test gives up its own connection first, so that only the three runs compete for the
        // database. Later checks go through env.
        db.reset();
        clsCurrentDb::reset();
        QByteArray csv = "考号,名称\n";
        // The counter is padded to eight digits after "2001", giving the twelve characters an exam
        // number needs: i = 42 makes 200100000042 with the name 学生42.
        for (int i = 0; i < 3000; ++i)
            csv +=
                QStringLiteral("2001%1,学生%2\n").arg(i, 8, 10, QLatin1Char('0')).arg(i).toUtf8();
        const QString list = file("class.csv");
        write(list, csv);
        // On the server the tool finds it in the settings beside itself.
        QTemporaryDir bin;
        // A private copy in a temporary directory lets the test write a settings file beside the
        // tool without touching the one in the build directory, or one another test uses.
        const QString tool = bin.filePath(QStringLiteral("qorvel-exchange"));
        QVERIFY(QFile::copy(QStringLiteral(QORVEL_EXCHANGE_TOOL), tool));
        // Only the file mode names the database on the command line; in server mode the address
        // comes from the settings written below.
        QStringList args{"import", "students", list};
        if (TestEnv::serverMode())
            QVERIFY(WriteSetting(QStringLiteral("DatabaseServer"), env->server(),
                                 bin.filePath(QStringLiteral("UserDefault.ini"))));
        else
            args << "--db" << env->dbPath();
        // QProcess can be neither copied nor moved, so the vector holds pointers.
        std::vector<std::unique_ptr<QProcess>> runs;
        // All three are started before any is waited for; starting and waiting in one loop would
        // run them one after another and test nothing.
        for (int i = 0; i < 3; ++i) {
            runs.push_back(std::make_unique<QProcess>());
            runs.back()->start(tool, args);
        }
        QList<int> codes;
        // Exit codes are collected, not compared one by one: a run that comes too late may rightly
        // report failure, and which one that is depends on timing.
        for (auto& r : runs) {
            QVERIFY(r->waitForFinished(120000));
            codes << r->exitCode();
        }
        QCOMPARE(count("学生"), 3000);
        // At least one run must succeed. The count of 3000 above and the 3000 distinct numbers
        // below together show that no student is missing and none is stored twice.
        QVERIFY2(codes.contains(0), qPrintable(QString::number(codes.count(0))));
        QCOMPARE(env->scalar("SELECT count(DISTINCT 考号) FROM 学生").toInt(), 3000);
    }

    // ---- all or nothing ---------------------------------------------------

    void failureAtTheLastRowWritesNothing() {
        // The database itself refuses the last row, after every other was sent.
        env->exec("CREATE TRIGGER refuse BEFORE INSERT ON 学生 WHEN NEW.考号 = '100120060103' "
                  "BEGIN SELECT RAISE(ABORT, '拒绝最后一行'); END");
        // Four rows are accepted here, against three in gb18030Students(), because 100120060001 is
        // not in the database this time.
        const ImportPlan p = plan(Target::Students, Fixture("students_gb18030.csv"));
        QCOMPARE(p.accepted(), 4);
        try {
            WritePlan(*db, p);
            QFAIL("written");
        } catch (const DbError& e) {
            QVERIFY2(e.description().contains(QStringLiteral("拒绝最后一行")),
                     qPrintable(e.description()));
        }
        // The rows sent before the refused one must be gone as well, which holds only if the whole
        // plan is written in one transaction.
        QCOMPARE(count("学生"), 0);
        // A transaction left open would swallow the second WritePlan() below, or make it fail.
        QVERIFY(!CurrentDb().inTransaction());
        // The connection is usable afterwards.
        env->exec("DROP TRIGGER refuse");
        // The plan is unchanged by the failed attempt, so the same one can be written again
        // without reading the file anew.
        WritePlan(*db, p);
        QCOMPARE(count("学生"), 4);
    }

    // The server stores the import, the answer to its COMMIT is lost on the
    // way: the import is reported written, and written once (run again, it
    // would find its own students "added since the file was read").
    void commitAnswerLostWritesOnce() {
        if (!TestEnv::serverMode()) QSKIP("a connection to the server lost at the commit");
        const ImportPlan p = plan(Target::Students, Fixture("students_gb18030.csv"));
        QCOMPARE(p.accepted(), 4);
        PgProxy proxy(QString::fromLocal8Bit(qgetenv("QORVEL_TEST_SERVER")));
        // The existing connection goes straight to the server, so it is dropped before the address
        // is switched; the next one then passes through the proxy.
        clsCurrentDb::reset();
        SetDatabaseServerForTesting(proxy.through(env->server()));
        // Armed last, directly before the write, so that the loss hits the COMMIT of the import
        // and no earlier statement.
        proxy.arm(PgProxy::Loss::Answer);
        WritePlan(*db, p);
        // Without this check the test would also pass if the proxy never dropped the answer.
        QVERIFY(proxy.happened());
        QCOMPARE(count("学生"), 4);
    }

    void addedSinceTheCheckWritesNothing_data() {
        QTest::addColumn<int>("target");
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("insert");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("message");
        // The inserted key is one the fixture also contains and the plan accepts, so the conflict
        // arises only at the write. The teacher is given by name, the student by exam number, the
        // keys the two targets use.
        QTest::newRow("student") << int(Target::Students) << "students_gb18030.csv"
                                 << "INSERT INTO 学生 (考号) VALUES ('100120060102')"
                                 << "学生"
                                 << "考号「100120060102」已存在";
        QTest::newRow("teacher") << int(Target::Teachers) << "teachers.csv"
                                 << "INSERT INTO 教师 (教师名称) VALUES ('刘老师')"
                                 << "教师"
                                 << "教师「刘老师」已存在";
    }
    void addedSinceTheCheckWritesNothing() {
        // Another window or desktop adds a row of the same key between the
        // preview and the confirmation.
        QFETCH(int, target);
        QFETCH(QString, fixture);
        QFETCH(QString, insert);
        QFETCH(QString, table);
        QFETCH(QString, message);
        // The plan must be made before the insert. In the other order the row would simply be
        // refused and WritePlan() would have no conflict to find.
        const ImportPlan p = plan(Target(target), Fixture("") + fixture);
        QVERIFY(p.accepted() > 0);
        env->exec(insert);
        try {
            WritePlan(*db, p);
            QFAIL("written");
        } catch (const DbError& e) {
            QVERIFY2(e.description().contains(message), qPrintable(e.description()));
        }
        // Only the row inserted by hand remains: the other accepted rows, which had no conflict,
        // are not written either.
        QCOMPARE(count(table), 1);
        QVERIFY(!CurrentDb().inTransaction());
    }

    // ---- the bank round trip and the template -----------------------------

    void bankRoundTrip_data() {
        QTest::addColumn<QString>("suffix");
        QTest::newRow("csv") << "csv";
        QTest::newRow("xlsx") << "xlsx";
    }
    void bankRoundTrip() {
        QFETCH(QString, suffix);
        if (suffix == "xlsx" && !HaveOffice()) QSKIP("LibreOffice is not installed");
        seedBank();
        // A copy of every table taken before the export, since the tables are emptied before the
        // import.
        QHash<QString, QList<QVariantList>> before;
        for (const QString& kind : KindNames())
            before.insert(kind, bank(kind));
        const QString path = file("bank." + suffix);
        // The second argument of BankBook() selects the layout: true gives one table with a 题目类型
        // column, which a single CSV needs; false gives one sheet for each kind.
        SaveBook(path, BankBook(*db, suffix == "csv"));
        for (const QString& kind : KindNames())
            env->exec("DELETE FROM [" + kind + "]");
        const ImportPlan p = plan(Target::Questions, path);
        // Everything the export writes must be accepted again; on failure the refusals themselves
        // are printed.
        QVERIFY2(p.refused.isEmpty(), qPrintable(Refusals(p).join('\n')));
        WritePlan(*db, p);
        for (const QString& kind : KindNames()) {
            QList<QVariantList> after = bank(kind);
            QList<QVariantList> expected = before.value(kind);
            QCOMPARE(after.size(), expected.size());
            // Rows are compared by position, so the import also has to keep the order in which
            // they were exported.
            for (int r = 0; r < after.size(); ++r) {
                // New auto-numbers; an empty text comes back as no value.
                after[r].removeFirst();
                expected[r].removeFirst();
                // Applied to the expected side only: the empty text in B of the seeded emoji row
                // has to come back as NULL, like the A beside it. If the import stored an empty
                // text, the comparison would fail.
                for (QVariant& v : expected[r])
                    if (v.toString().isEmpty()) v = QVariant();
                QCOMPARE(after.at(r), expected.at(r));
            }
        }
    }

    void emptyBankTemplate() {
        const QString xlsx = file("template.xlsx");
        const QString csv = file("template.csv");
        SaveBook(xlsx, BankBook(*db, false));
        SaveBook(csv, BankBook(*db, true));
        QFile f(csv);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The exact bytes matter: the byte order mark lets spreadsheet programs recognise UTF-8,
        // and the header is the union of the columns of all kinds. An empty bank still yields this
        // line.
        QCOMPARE(f.readAll(),
                 QByteArray("\xEF\xBB\xBF题目类型,题目,答案,A,B,C,D,实际应填空数,K1,K2,"
                            "K3,K4,K5,公式文档名,答案文档名,题目文档名,难易度,类型\r\n"));
        f.close();
        // Filled in by hand, the template imports.
        QVERIFY(f.open(QIODevice::Append));
        // Ten empty fields stand for A to D, 实际应填空数 and K1 to K5, so that f.doc falls under 公式文档名.
        // Columns of other kinds may be present as long as they are empty in the row.
        f.write(QStringLiteral("计算题,1+1=?,2,,,,,,,,,,,f.doc,,,容易,数学\r\n").toUtf8());
        f.close();
        ImportPlan p = plan(Target::Questions, csv);
        QVERIFY(p.refused.isEmpty());
        WritePlan(*db, p);
        QCOMPARE(env->rows("SELECT 题目, 答案, 公式文档名, 难易度, 类型 FROM 计算题"),
                 (QList<QVariantList>{{"1+1=?", "2", "f.doc", "容易", "数学"}}));
        // Returns instead of skipping, because the CSV half has already been checked and should
        // count as passed.
        if (!HaveOffice()) return;
        const Workbook book = ReadWorkbook(xlsx);
        QCOMPARE(book.size(), 5);
        for (const Sheet& s : book) {
            QVERIFY(KindNames().contains(s.name));
            // Each sheet holds exactly one row, the column names of its own kind, and not the
            // union used in the CSV.
            QCOMPARE(s.rows, QVector<QStringList>{KindColumns(s.name)});
        }
        // A template nobody has filled in is no error: nothing to import, and nothing refused.
        p = plan(Target::Questions, xlsx);
        QCOMPARE(p.accepted(), 0);
        QVERIFY(p.refused.isEmpty());
    }

    // ---- bad files ----------------------------------------------------------

    void badFiles_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message"); // start of the message
        QTest::newRow("empty csv") << "a.csv" << QByteArray() << "文件是空的";
        // The three bytes of the mark are not content, so this counts as empty like the file of no
        // bytes.
        QTest::newRow("only a BOM") << "a.csv" << QByteArray("\xEF\xBB\xBF") << "文件是空的";
        // The length is given because the data contains zero bytes; without it QByteArray would
        // stop at the first one. Eight bytes of signature and three zeros make 11.
        QTest::newRow("picture named csv")
            << "a.csv" << QByteArray("\x89PNG\r\n\x1a\n\0\0\0", 11) << "该文件不是文本表格";
        QTest::newRow("other suffix")
            << "a.doc" << QByteArray("题目\nx\n") << "不支持的文件类型「.doc」";
        // The same bytes under .csv would be read as a table; under .txt the text has to be in a
        // known question format.
        QTest::newRow("text of no question format")
            << "a.txt" << QByteArray("题目\nx\n") << "无法识别该文本文件的格式";
        QTest::newRow("text named xlsx") << "a.xlsx" << QByteArray("题目\nx\n") << "无法读取该文件";
    }
    void badFiles() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        if (name.endsWith("xlsx") && !HaveOffice()) QSKIP("LibreOffice is not installed");
        const QString path = file(name);
        write(path, bytes);
        // The error must come from plan() itself, before there is any plan to write. Only the
        // start of the message is compared, since more detail may follow.
        try {
            plan(Target::Questions, path);
            QFAIL("read");
        } catch (const ExchangeError& e) {
            QVERIFY2(e.message().startsWith(message), qPrintable(e.message()));
        }
    }

    void sheetsWithoutHeader_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("data in row 1")
            << "选择题,题一,甲\n"
            << "工作表 选择题: 前 10 行中没有表头(没有可识别的列名),整个工作表未导入";
        // Ten filler lines push the real header to row 11, one past the rows that are searched.
        QTest::newRow("no header in ten rows")
            << QString("x\n").repeated(10) + "题目\n题一\n"
            << "工作表 选择题: 前 10 行中没有表头(没有可识别的列名),整个工作表未导入";
        // 题目类型 and 答案 are enough to recognise row 1 as the header, so the message can name the row
        // and the missing column instead of saying that no header was found.
        QTest::newRow("no 题目 column") << "题目类型,答案\n选择题,A\n"
                                        << "工作表 选择题 第 1 行: 缺少列「题目」,整个工作表未导入";
        QTest::newRow("column twice")
            << "题目,题目\n题一,题二\n"
            << "工作表 选择题 第 1 行: 列「题目」出现了不止一次,整个工作表未导入";
    }
    void sheetsWithoutHeader() {
        QFETCH(QString, text);
        QFETCH(QString, refusal);
        // The file name makes the sheet name a question type, so the kind is known and only the
        // header can be at fault.
        const QString path = file("选择题.csv");
        write(path, text.toUtf8());
        const ImportPlan p = plan(Target::Questions, path);
        QCOMPARE(p.accepted(), 0);
        QCOMPARE(Refusals(p), QStringList{refusal});
    }

    void bigCellsAndManyRows() {
        // A 1 MB cell, and 100,000 rows of which the last is refused.
        QByteArray csv = "题目类型,题目,答案\n选择题," + QByteArray(1 << 20, 'x') + ",A\n";
        // Header in row 1, the big cell in row 2 and 99,998 short rows in rows 3 to 100,000 leave
        // row 100,001 for the one without a 题目. Accepted are 99,998 + 1 = 99,999.
        for (int i = 0; i < 100000 - 2; ++i)
            csv += "简答题,题" + QByteArray::number(i) + ",答\n";
        csv += "简答题,,答\n";
        const QString path = file("big.csv");
        write(path, csv);
        const ImportPlan p = plan(Target::Questions, path);
        QCOMPARE(Refusals(p), QStringList{"工作表 big 第 100001 行: 题目为空"});
        QCOMPARE(p.accepted(), 99999);
        WritePlan(*db, p);
        QCOMPARE(env->scalar("SELECT length(题目) FROM 选择题").toInt(), 1 << 20);
        QCOMPARE(count("简答题"), 99998);
        // Too long for an xlsx cell: the export says so and leaves no file.
        try {
            SaveBook(file("big.xlsx"), BankBook(*db, false));
            QFAIL("written");
        } catch (const ExchangeError& e) {
            QVERIFY2(e.message().contains("32767"), qPrintable(e.message()));
        }
        // Neither the file nor its .part may remain, or a user could take a half-written export
        // for a finished one.
        QVERIFY(!QFile::exists(file("big.xlsx")));
        QVERIFY(!QFile::exists(file("big.xlsx.part")));
    }

    // ---- the mark sheet ---------------------------------------------------

    void markSheet() {
        // Paper P: 选择题 1 and 2 (5 points), 简答题 7 (10 points); the kinds
        // in paper order are 简答题 first.
        env->exec(
            "INSERT INTO 试卷 VALUES ('P', '简答题', 7, 10, '全部'), ('P', '选择题', 1, 5, '全部'),"
            " ('P', '选择题', 2, 5, '全部'), ('Q', '选择题', 1, 5, '全部')");
        // Paper Q above shares 选择题 1 with P; its 5 points must not enter the total of 20 expected
        // for P.
        env->exec("INSERT INTO 学生 (班级, 考号, 名称) VALUES ('一班', '100120060001', '张三'),"
                  " ('二班', '100120060002', '李四')");
        // Adds one answer to paper P. 题目分值 is stored as 0 on purpose of the check: the full marks
        // expected below can then come only from 试卷. The mark is passed as text, or as NULL when
        // not given.
        auto answer = [&](const char* student, const char* kind, int no, const QVariant& mark) {
            env->exec("INSERT INTO 试卷Log (试卷名称, 题目类型, 题目编号, 题目分值, 类型, 学生ID, "
                      "答案, 得分)"
                      " VALUES ('P', ?, ?, 0, '全部', ?, 'x', ?)",
                      {QString::fromUtf8(kind), no, QString::fromUtf8(student), mark});
        };
        answer("100120060001", "选择题", 1, "5");
        answer("100120060001", "选择题", 2, "2.5");
        answer("100120060001", "简答题", 7, "10");
        answer("100120060002", "选择题", 1, QVariant()); // not marked yet
        answer("100120060002", "简答题", 7, "六");       // no number
        answer("100120060003", "选择题", 2, "5");        // not in 学生
        // The classes in the order the school set them up: 二班 before 一班.
        env->exec("INSERT INTO 班级 (名称) VALUES ('二班'), ('一班')");
        // With 60 percent of 5 + 5 + 10 = 20 points, the pass mark in the title is 12.
        MarkOptions options;
        options.passPercent = 60;
        options.date = QDate(2026, 6, 30);
        const OutBook book = MarkBook(*db, "P", options);
        QCOMPARE(book.size(), 2);
        QCOMPARE(book.at(0).name, QStringLiteral("成绩"));
        QCOMPARE(book.at(0).title,
                 QStringLiteral("试卷「P」成绩单  2026-06-30  满分 20,及格线 12(60%)"));
        // By class, then exam number; the student of no class last. A mark
        // not given yet or no number is flagged and gets no rank, no pass.
        const QVector<QVariantList> expected{
            {"班级", "考号", "名称", "简答题", "选择题", "总分", "名次", "及格", "备注", "简答题1",
             "选择题1", "选择题2"},
            {"二班", "100120060002", "李四", 0.0, 0.0, 0.0, QVariant(), QVariant(),
             "未评完; 得分不是数字: 简答题1「六」", "六", QVariant(), QVariant()},
            {"一班", "100120060001", "张三", 10.0, 7.5, 17.5, 1, "及格", QVariant(), 10.0, 5.0,
             2.5},
            {QVariant(), "100120060003", QVariant(), 0.0, 5.0, 5.0, 2, "不及格", QVariant(),
             QVariant(), QVariant(), 5.0},
        };
        // 张三 has 10 + 5 + 2.5 = 17.5 and passes. The third student has 5, below 12, and takes rank
        // 2, since 李四 is left out of the ranking. Questions with no answer row stay blank and do
        // not flag a student as unfinished; only an answer without a mark does. 李四's 六 counts as 0
        // in the sum but is shown as entered.
        QCOMPARE(book.at(0).rows, expected);
        QCOMPARE(book.at(1).name, QStringLiteral("题目统计"));
        // Only numeric marks count: 选择题2 has 2.5 and 5, so two marks, an average of 3.75 and one
        // full mark in two, 0.5. 李四's missing mark and the 六 leave the other two questions with
        // one mark each. The label 简答题1 gives the place within the kind, while 题目编号 keeps the
        // bank's number 7.
        const QVector<QVariantList> stats{
            {"题目", "题目类型", "题目编号", "分值", "已评分人数", "平均分", "满分率"},
            {"简答题1", "简答题", 7LL, 10.0, 1, 10.0, 1.0},
            {"选择题1", "选择题", 1LL, 5.0, 1, 5.0, 1.0},
            {"选择题2", "选择题", 2LL, 5.0, 2, 3.75, 0.5},
        };
        QCOMPARE(book.at(1).rows, stats);

        // The CSV as a spreadsheet shows it, without the title; the second
        // sheet beside it.
        const QStringList files = SaveBook(file("P成绩.csv"), book);
        QCOMPARE(files, (QStringList{file("P成绩.csv"), file("P成绩-题目统计.csv")}));
        // Row 0 is the header, row 1 李四 and row 2 张三; with a title line in the CSV these would be
        // shifted. Whole numbers lose their decimals, and empty values come back as empty text.
        QCOMPARE(ReadCsvFile(files.at(0)).rows.at(2),
                 (QStringList{"一班", "100120060001", "张三", "10", "7.5", "17.5", "1", "及格", "",
                              "10", "5", "2.5"}));
        QCOMPARE(ReadCsvFile(files.at(1)).rows.at(3),
                 (QStringList{"选择题2", "选择题", "2", "5", "2", "3.75", "0.5"}));
        if (!HaveOffice()) return;
        SaveBook(file("P成绩.xlsx"), book);
        const Workbook back = ReadWorkbook(file("P成绩.xlsx"));
        QCOMPARE(back.size(), 2);
        for (const Sheet& s : back) {
            const OutSheet& sent = s.name == "成绩" ? book.at(0) : book.at(1);
            // In the workbook a title takes the first row and moves the table down by one. The
            // statistics sheet has no title and starts at once.
            const int offset = sent.title.isEmpty() ? 0 : 1;
            if (offset) QCOMPARE(s.rows.at(0).value(0), sent.title);
            QCOMPARE(s.rows.size(), sent.rows.size() + offset);
            // value(c) gives an empty text when the sheet read back has fewer cells in a row than
            // were sent, which then equals the text of an empty value.
            for (int r = 0; r < sent.rows.size(); ++r)
                for (int c = 0; c < sent.rows.at(r).size(); ++c) {
                    // A number comes back as its value, a share as 0.5, not 50%.
                    QCOMPARE(s.rows.at(r + offset).value(c), CellText(sent.rows.at(r).at(c)));
                }
        }
    }

    void markSheetByClass() {
        env->exec(
            "INSERT INTO 试卷 VALUES ('P', '选择题', 1, 5, '全部'), ('P', '选择题', 2, 5, '全部')");
        // 二班 is set up before 一班, and ../x is not set up at all, so the order on the sheets can be
        // told from both the alphabet and the order of the exam numbers.
        env->exec("INSERT INTO 班级 (名称) VALUES ('二班'), ('一班')");
        env->exec("INSERT INTO 学生 (班级, 考号, 名称) VALUES ('一班', '100120060001', '甲'),"
                  " ('一班', '100120060002', '乙'), ('二班', '100120060003', '丙'),"
                  " ('../x', '100120060004', '丁')");
        const struct {
            const char* student;
            const char* first;
            const char* second;
        } marks[] = {{"100120060001", "5", "5"},
                     {"100120060002", "5", "0"},
                     {"100120060003", "0", "1"},
                     {"100120060004", "5", "5"}};
        for (const auto& m : marks)
            for (int q = 1; q <= 2; ++q)
                env->exec("INSERT INTO 试卷Log (试卷名称, 题目类型, 题目编号, 学生ID, 得分) "
                          "VALUES ('P', '选择题', ?, ?, ?)",
                          {q, m.student, q == 1 ? m.first : m.second});
        // Half of the 5 + 5 points makes the pass mark 5, exactly what student 100120060002 has.
        MarkOptions options;
        options.byClass = true;
        options.passPercent = 50;
        const OutBook book = MarkBook(*db, "P", options);
        QStringList names;
        for (const OutSheet& s : book)
            names << s.name;
        // A class name that no sheet or file name may hold is made safe.
        QCOMPARE(names, (QStringList{"成绩", "二班", "一班", ".._x", "题目统计"}));
        // Collects one column without its header row. With a single kind on the paper, column 4 is
        // 总分, 5 is 名次 and 6 is 及格, each one place earlier than in markSheet().
        auto column = [](const OutSheet& s, int c) {
            QVariantList values;
            for (int r = 1; r < s.rows.size(); ++r)
                values << s.rows.at(r).at(c);
            return values;
        };
        // 名次 within the sheet, ties sharing a rank; 及格 from half of 10.
        QCOMPARE(column(book.at(0), 1),
                 (QVariantList{"100120060003", "100120060001", "100120060002", "100120060004"}));
        QCOMPARE(column(book.at(0), 4), (QVariantList{1.0, 10.0, 5.0, 10.0}));
        // Totals of 1, 10, 5 and 10 give ranks 4, 1, 3, 1: the two tens share rank 1 and rank 2 is
        // left out.
        QCOMPARE(column(book.at(0), 5), (QVariantList{4, 1, 3, 1}));
        // The 5 points of 100120060002 pass, so reaching the pass mark is enough.
        QCOMPARE(column(book.at(0), 6), (QVariantList{"不及格", "及格", "及格", "及格"}));
        // On the sheet of 一班 the ranks are counted anew: the student with 5 points is second
        // there, though third overall.
        QCOMPARE(column(book.at(2), 5), (QVariantList{1, 2}));
        QVERIFY(book.at(2).title.endsWith(QStringLiteral("班级: 一班")));
        const QStringList files = SaveBook(file("P.csv"), book);
        // The first sheet takes the plain name and each later one gets its sheet name appended.
        // With the slash of ../x replaced, the file stays in the same directory.
        QCOMPARE(files.at(3), file("P-.._x.csv"));
        QVERIFY(QFile::exists(file("P-.._x.csv")));
    }

    void markSheetOfNoPaper() {
        try {
            MarkBook(*db, "没有这个试卷");
            QFAIL("made");
        } catch (const ExchangeError& e) {
            QCOMPARE(e.message(), QStringLiteral("库中没有名为「没有这个试卷」的试卷"));
        }
    }

    // ---- the database file the tool opens -----------------------------------

    void fileConnectionRefusesWithoutChanging_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("another program's WAL file") << "foreign"
                                                    << "该文件不是本系统的数据库";
        QTest::newRow("ours, one byte short") << "cut"
                                              << "数据库文件不完整";
    }
    void fileConnectionRefusesWithoutChanging() {
        if (TestEnv::serverMode()) QSKIP("copies of the test's database file");
        QFETCH(QString, kind);
        QFETCH(QString, message);
        const QString path = file(kind + ".db");
        // A file left from before would make CREATE TABLE fail.
        QFile::remove(path);
        if (kind == "foreign") {
            {
                // A connection name of its own keeps this from replacing the default connection.
                // The block ends the life of both the query and the database object before
                // removeDatabase(), which otherwise warns that the connection is still in use.
                QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "foreign");
                other.setDatabaseName(path);
                QVERIFY(other.open());
                QSqlQuery q(other);
                QVERIFY(q.exec("PRAGMA journal_mode=WAL"));
                QVERIFY(q.exec("CREATE TABLE t (x)"));
                QVERIFY(q.exec("INSERT INTO t VALUES (1)"));
                q.finish();
                // Closing the last connection moves the WAL content into the main file, so the
                // bytes read below are the whole database.
                other.close();
            }
            QSqlDatabase::removeDatabase("foreign");
        } else {
            QFile ours(env->dbPath());
            QVERIFY(ours.open(QIODevice::ReadOnly));
            // The header and all other content stay intact; only the length shows that something
            // is missing.
            write(path, ours.readAll().chopped(1));
        }
        QFile before(path);
        QVERIFY(before.open(QIODevice::ReadOnly));
        // Taken before the file is opened as a database, to be compared with the content after the
        // refusal.
        const QByteArray bytes = before.readAll();
        before.close();
        try {
            FileConnection opened(path);
            QFAIL("opened");
        } catch (const DbError& e) {
            QVERIFY2(e.description().contains(message), qPrintable(e.description()));
            // The message has to name the file, since the user of the command line may have
            // mistyped the path.
            QVERIFY2(e.description().contains(path), qPrintable(e.description()));
        }
        // Refused untouched: a WAL file stays in WAL mode, byte for byte.
        QVERIFY(before.open(QIODevice::ReadOnly));
        QCOMPARE(before.readAll(), bytes);
    }

    // ---- the command line ---------------------------------------------------

    void commandLine() {
        if (TestEnv::serverMode()) QSKIP("the command names a database file");
        // The tool opens the file itself; ours is closed first.
        db.reset();
        clsCurrentDb::reset();
        QProcess tool;
        // Runs the tool to its end and returns the exit code. The one QProcess is reused, so error
        // output must be read before the next run.
        auto run = [&](const QStringList& args) {
            tool.start(QStringLiteral(QORVEL_EXCHANGE_TOOL),
                       args + QStringList{"--db", env->dbPath()});
            tool.waitForFinished(60000);
            return tool.exitCode();
        };
        // Exit code 2 means that rows were refused, whether or not the others were written; 1 is
        // for a command that could not be carried out, and 0 for one with nothing refused.
        QCOMPARE(run({"import", "students", Fixture("students_gb18030.csv")}), 2);
        const QString err = QString::fromUtf8(tool.readAllStandardError());
        QVERIFY2(
            err.contains("工作表 students_gb18030 第 4 行: 考号「10012006010」长度不是 12 个字符"),
            qPrintable(err));
        QVERIFY(err.contains("没有写入任何数据"));
        QCOMPARE(count("学生"), 0);

        // With --skip-refused the four accepted rows are written, and the code is still 2, so a
        // script can notice the ones left out.
        QCOMPARE(run({"import", "students", Fixture("students_gb18030.csv"), "--skip-refused"}), 2);
        QCOMPARE(count("学生"), 4);
        QCOMPARE(run({"import", "teachers", Fixture("teachers.csv"), "--skip-refused"}), 2);
        // Three, not the two of teachersKeepOnlyHashes(): 王老师 is not stored beforehand here, so
        // that row is accepted as well.
        QCOMPARE(count("教师"), 3);

        // The bank is empty at this point, so t.csv is the bare template, and importing it again
        // succeeds with nothing to write.
        QCOMPARE(run({"export", "questions", file("t.csv")}), 0);
        QVERIFY(QFile::exists(file("t.csv")));
        QCOMPARE(run({"import", "questions", file("t.csv")}), 0);
        QCOMPARE(run({"export", "marks", "没有", file("m.csv")}), 1);
        QVERIFY(QString::fromUtf8(tool.readAllStandardError()).contains("没有名为"));
        // An unknown target and a missing file both end with 1, like the unknown paper above, and
        // not with the 2 of refused rows.
        QCOMPARE(run({"import", "nothing", file("t.csv")}), 1);
        QCOMPARE(run({"import", "questions", file("missing.csv")}), 1);
    }
};

QTEST_MAIN(TestImport)
#include "tst_exchange_import.moc"
