// The schema of a new database, the saved queries, and qorvel-newdb.

#include "app/services.h"
#include "base/password.h"
#include "data/answers.h"
#include "data/currentdb.h"
#include "data/papers.h"
#include "data/people.h"
#include "data/schema.h"
#include "support/fixturesql.h"
#include "support/testenv.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest>

using namespace qorvel;
using namespace qorvel::test;
using qorvel::test::TestEnv;

namespace {

// Collects the last field of each row as text, since a query may return other columns, such as the
// paper name, ahead of the one under test. The row order is kept, because the callers compare
// whole lists. No rows gives an empty list, and a null field becomes an empty string.
QStringList Column(const Statement& sql, const QVariantList& params = {}) {
    QStringList out;
    auto rs = CurrentDb().OpenRecordset(sql, params);
    while (!rs->Eof() && !rs->Bof()) {
        out << rs->Fields(rs->FieldCount() - 1).toString();
        rs->MoveNext();
    }
    return out;
}

// What one run of qorvel-newdb left behind. A code of -1 stands for a program that did not start
// or that crashed, so a check for an exact code such as 1 tells an orderly refusal from a crash.
struct Run {
    int code;
    QString out;
    QString err;
};

// Runs qorvel-newdb to its end with the given arguments and standard input. Empty input writes
// nothing, and the child then meets the end of its input at once, which is how the tests ask for a
// generated password.
Run NewDb(const QStringList& args, const QByteArray& input, bool closeInput = true) {
    QProcess p;
    p.start(QStringLiteral(QORVEL_NEWDB), args);
    if (!p.waitForStarted()) return {-1, {}, {}};
    if (!input.isEmpty()) p.write(input);
    // Closing the channel is what gives the child its end of input. A program reading to the end
    // would otherwise go on waiting until the 60 seconds below ran out.
    if (closeInput) p.closeWriteChannel();
    p.waitForFinished(60000);
    // An exit code means something only after a normal exit, so a crash is turned into -1 here.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// Reads through the program's own connection (the tests of qorvel-newdb have
// no other connection to the file it made).
QList<QVariantList> Rows(const QString& sql, const QVariantList& params = {}) {
    // Each row keeps its fields in the order of the SELECT, as variants, so that callers can still
    // tell null from empty text. The record set is opened read-only because these checks run on
    // files the program under test has just written.
    QList<QVariantList> out;
    auto rs = CurrentDb().OpenRecordset(Fx(sql), params, adOpenKeyset, adLockReadOnly);
    while (!rs->Eof() && !rs->Bof()) {
        QVariantList row;
        for (int i = 0; i < rs->FieldCount(); ++i)
            row << rs->Fields(i);
        out << row;
        rs->MoveNext();
    }
    return out;
}

// The first field of the first row. Without a row the result is an invalid QVariant, which toInt()
// turns into 0 and toString() into an empty string, so a check expecting a positive count fails
// rather than crashes.
QVariant Scalar(const QString& sql, const QVariantList& params = {}) {
    const auto rows = Rows(sql, params);
    return rows.isEmpty() ? QVariant() : rows.first().value(0);
}

} // namespace

// QtTest runs the private slots in the order they are declared here, and a slot ending in _data
// supplies the rows for the slot of the same name. The slots share no members: those that need a
// database make their own TestEnv. A plain TestEnv has a database ready, while TestEnv(false)
// leaves the path free for qorvel-newdb to make the file.
class TestSchema : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyTableAndColumn_data();
    void everyTableAndColumn();
    void textIgnoresCase();
    void autoNumbersNeverReused();
    void qryExamKindsInPaperOrder();
    void qryStudentExamLogOneRowPerStudent();
    void answerRecordsUnique();
    void savedQueriesSameAsGrouping();
    void databaseWithoutIndexes();
    void lookupsUseIndexes_data();
    void lookupsUseIndexes();
    void paperRowsInStoredOrder();
    void kindNames_data();
    void kindNames();
    void newDbWithPasswordFromInput();
    void newDbGeneratesPassword();
    void newDbSample();
    void newDbCheck();
    void upgradeOldFile_data();
    void upgradeOldFile();
    void upgradeRefusesOtherFiles();
    void upgradeNamesRowsThatBreakAKey();
    void setPassword();
};

// Each row gives a table or view, its exact columns in order, and the column that numbers its
// rows. An empty third value means that no primary key column may be reported at all.
void TestSchema::everyTableAndColumn_data() {
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("columns");
    QTest::addColumn<QString>("autoNumber");
    // The names are UTF-8 literals, so they go through fromUtf8 before they are compared with
    // names read from the database.
    const auto add = [](const char* t, const QStringList& c, const char* id) {
        QTest::newRow(t) << QString::fromUtf8(t) << c << QString::fromUtf8(id);
    };
    add("选择题", {"ID", "题目", "答案", "A", "B", "C", "D", "难易度", "类型"}, "ID");
    add("填空题", {"ID", "题目", "实际应填空数", "K1", "K2", "K3", "K4", "K5", "难易度", "类型"},
        "ID");
    add("设计题", {"ID", "题目", "答案", "答案文档名", "题目文档名", "难易度", "类型"}, "ID");
    add("简答题", {"ID", "题目", "答案", "难易度", "类型"}, "ID");
    add("计算题", {"ID", "题目", "答案", "公式文档名", "难易度", "类型"}, "ID");
    add("类型", {"ID", "类型名称"}, "ID");
    add("学校", {"编号", "名称"}, "编号");
    add("班级", {"编号", "名称"}, "编号");
    add("教师", {"教师编号", "教师口令", "教师名称", "教师年龄", "学校", "班级"}, "教师编号");
    add("学生", {"班级", "考号", "名称", "年龄", "学生编号", "学校", "类型"}, "学生编号");
    // The user table has a userID but no primary key on it, so its third value is empty, as for
    // the paper tables below.
    add("tblUser", {"userID", "UserName", "Password", "UserLevel"}, "");
    add("试卷", {"试卷名称", "题目类型", "题目编号", "题目分值", "类型"}, "");
    add("试卷Log",
        {"试卷名称", "题目类型", "题目编号", "题目分值", "类型", "学生ID", "答案", "得分"}, "");
    add("考试计时", {"试卷名称", "学生ID", "开始时间"}, "");
    add("qryExam", {"试卷名称", "题目类型"}, "");
    add("qryStudentExamLog", {"试卷名称", "学生ID"}, "");
}

void TestSchema::everyTableAndColumn() {
    if (TestEnv::serverMode()) QSKIP("the file's own table definitions");
    QFETCH(QString, table);
    QFETCH(QStringList, columns);
    QFETCH(QString, autoNumber);
    TestEnv env;
    QStringList found;
    QString pk;
    for (const auto& row : env.rows(QStringLiteral("PRAGMA table_info([%1])").arg(table))) {
        found << row.at(1).toString();
        if (row.at(5).toInt() == 1) pk = row.at(1).toString();
    }
    // Comparing the lists checks the order as well as the names. The order matters because
    // statements such as INSERT INTO 试卷 VALUES (...) give their values by position.
    QCOMPARE(found, columns);
    QCOMPARE(pk, autoNumber);
    // Every column reads through a record set by its name in any letter case.
    auto rs = CurrentDb().OpenRecordset(Fx(QStringLiteral("Select * From ") + table));
    for (const QString& c : columns)
        QVERIFY(rs->FieldIndex(c.toLower()) >= 0);
    // table_info does not tell AUTOINCREMENT from a plain INTEGER PRIMARY KEY; only the CREATE
    // statement kept in sqlite_master does. autoNumbersNeverReused tests what the keyword brings
    // about.
    if (!autoNumber.isEmpty()) {
        const QString sql =
            env.scalar(QStringLiteral("SELECT sql FROM sqlite_master WHERE name=?"), {table})
                .toString();
        QVERIFY2(sql.contains(QStringLiteral("AUTOINCREMENT")), qPrintable(sql));
    }
}

// Stores text in one letter case and looks it up in another: abc123456789 against ABC123456789,
// and the category Net against nET. Both must match, although the spelling that comes back is the
// stored one.
void TestSchema::textIgnoresCase() {
    TestEnv env;
    env.exec(QStringLiteral("INSERT INTO 学生 (考号, 类型) VALUES ('abc123456789', 'Net')"));
    env.exec(QStringLiteral("INSERT INTO 试卷 VALUES ('卷', '简答题', 1, 5, 'Net')"));
    // ASCII letters compare without their case, as the program looks them up.
    QCOMPARE(LookupValue(sql::StudentCategory, {QStringLiteral("ABC123456789")}),
             QStringLiteral("Net"));
    auto rs = CurrentDb().OpenRecordset(sql::StudentPaperList, {QStringLiteral("nET")});
    QCOMPARE(rs->RecordCount(), 1);
    // Long texts are kept whole.
    const QString longText(100000, QChar(0x9898));
    // The text is 100000 characters of three UTF-8 bytes each, about 300 KB, passed as a parameter
    // and compared whole, so that a length limit anywhere on the way in or out would show.
    CurrentDb().ExeSql(Fx(QStringLiteral("INSERT INTO 简答题 (题目) VALUES (?)")), {longText});
    QCOMPARE(env.scalar(QStringLiteral("SELECT 题目 FROM 简答题")).toString(), longText);
}

// For each kind of question, rows 1 and 2 are stored, 2 is deleted and another row is added, which
// must get 3. A plain SQLite rowid would be the largest present plus one, so 2 again, and a paper
// that still named question 2 would then point at a different question.
void TestSchema::autoNumbersNeverReused() {
    TestEnv env;
    for (const QString& kind : KindNames()) {
        env.exec(QStringLiteral("INSERT INTO [%1] (题目) VALUES ('1')").arg(kind));
        env.exec(QStringLiteral("INSERT INTO [%1] (题目) VALUES ('2')").arg(kind));
        // It has to be the highest ID that goes. After deleting row 1 the next number would be 3
        // under either scheme, and the test would show nothing.
        env.exec(QStringLiteral("DELETE FROM [%1] WHERE ID=2").arg(kind));
        env.exec(QStringLiteral("INSERT INTO [%1] (题目) VALUES ('3')").arg(kind));
        QCOMPARE(env.scalar(QStringLiteral("SELECT max(ID) FROM [%1]").arg(kind)).toInt(), 3);
    }
}

// A paper's kinds must come back once each, in the order in which they first appear among its
// rows, with the rows of another paper stored in between.
void TestSchema::qryExamKindsInPaperOrder() {
    TestEnv env;
    const QString insert = QStringLiteral("INSERT INTO 试卷 VALUES (?, ?, ?, 5, '全部')");
    // Three 选择题 and two 填空题: two rows.
    for (int i = 1; i <= 3; ++i)
        env.exec(insert, {QStringLiteral("甲卷"), QStringLiteral("选择题"), i});
    for (int i = 1; i <= 2; ++i)
        env.exec(insert, {QStringLiteral("甲卷"), QStringLiteral("填空题"), i});
    // Kinds interleaved with another paper: the order of first appearance,
    // which is neither the text order nor the order of the kind names.
    const char* order[] = {"简答题", "设计题", "简答题", "计算题", "选择题", "设计题"};
    int n = 0;
    for (const char* kind : order) {
        // The number goes up before it is used, so 乙卷 gets questions 1 to 6 in the order of the
        // array.
        env.exec(insert, {QStringLiteral("乙卷"), QString::fromUtf8(kind), ++n});
        // These rows, numbered 11 to 16, are of a kind 甲卷 already holds. They must not lengthen
        // its list; they only break up the rows of 乙卷.
        env.exec(insert, {QStringLiteral("甲卷"), QStringLiteral("选择题"), 10 + n});
    }
    const Statement& sql = sql::PaperKinds;
    QCOMPARE(Column(sql, {QStringLiteral("甲卷")}), (QStringList{"选择题", "填空题"}));
    // 简答题 and 设计题 come twice in the array, in places 1 and 3 and places 2 and 6. Only the first of
    // each counts, so six rows give four kinds.
    QCOMPARE(Column(sql, {QStringLiteral("乙卷")}),
             (QStringList{"简答题", "设计题", "计算题", "选择题"}));
    // A paper that does not exist gives an empty list and no error.
    QCOMPARE(Column(sql, {QStringLiteral("丙卷")}), QStringList());
}

void TestSchema::qryStudentExamLogOneRowPerStudent() {
    TestEnv env;
    const QString insert = QStringLiteral(
        "INSERT INTO 试卷Log (试卷名称, 题目类型, 题目编号, 学生ID) VALUES (?,?,?,?)");
    // Six rows for three students. They first appear as 3, 1, 2, which is not their sorted order,
    // so a query that sorted by student would fail the comparison below.
    const char* students[] = {"100120060003", "100120060001", "100120060003",
                              "100120060002", "100120060001", "100120060003"};
    int n = 0;
    for (const char* s : students) {
        // The question number rises on each pass, because one student may hold only one record for
        // each question of a paper; answerRecordsUnique tests that rule.
        env.exec(insert,
                 {QStringLiteral("甲卷"), QStringLiteral("选择题"), ++n, QString::fromLatin1(s)});
        // The student 999 is in the other paper only, so finding it in the result would mean that
        // the paper's name was not applied.
        env.exec(insert,
                 {QStringLiteral("乙卷"), QStringLiteral("选择题"), n, QStringLiteral("999")});
    }
    QCOMPARE(Column(sql::PaperStudents, {QStringLiteral("甲卷")}),
             (QStringList{"100120060003", "100120060001", "100120060002"}));
}

// The first three records differ in question number or kind and are accepted. The fourth repeats
// the paper, kind, number and student of the first with another answer, and must be refused, since
// the answer is not part of the key.
void TestSchema::answerRecordsUnique() {
    TestEnv env;
    const Statement& insert = Fx(QStringLiteral(
        "INSERT INTO 试卷Log (试卷名称, 题目类型, 题目编号, 学生ID, 答案) VALUES (?,?,?,?,?)"));
    CurrentDb().ExeSql(insert, {"卷", "选择题", 1, "100120060001", "A"});
    CurrentDb().ExeSql(insert, {"卷", "选择题", 2, "100120060001", "A"});
    CurrentDb().ExeSql(insert, {"卷", "填空题", 1, "100120060001", "A"});
    // If the insert goes through, QFAIL ends the test. If it is refused, the DbError must carry
    // the program's own wording, 已经存在 (already exists), so a failure for some other reason does
    // not pass.
    try {
        CurrentDb().ExeSql(insert, {"卷", "选择题", 1, "100120060001", "B"});
        QFAIL("a second record for one student and question must be refused");
    } catch (const DbError& e) {
        QVERIFY(e.description().contains(QStringLiteral("已经存在")));
    }
    // The refused insert must leave nothing behind: the three accepted records and no fourth.
    QCOMPARE(env.scalar(QStringLiteral("SELECT count(*) FROM 试卷Log")).toInt(), 3);
}

// A kind name is also a table name and is put into statements by text, as [%1] is in this file,
// because SQL cannot bind a table name as a parameter. So only an exact name may pass: not one
// with a space after it, not another table's, and not text that closes the bracket early.
void TestSchema::kindNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("kind");
    for (const QString& k : KindNames())
        QTest::newRow(qPrintable(k)) << k << true;
    QTest::newRow("trailing space") << "选择题 " << false;
    QTest::newRow("other table") << "试卷" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("injection") << "选择题]; DROP TABLE 学生; --" << false;
}

void TestSchema::kindNames() {
    QFETCH(QString, name);
    QFETCH(bool, kind);
    QCOMPARE(IsKindName(name), kind);
}

// Makes a database with a typed password, checks the one user and the tables in it, then runs the
// program again on the same path, which must fail without changing a byte.
void TestSchema::newDbWithPasswordFromInput() {
    if (TestEnv::serverMode()) QSKIP("the file's own query plans and definitions");
    TestEnv env(false);
    const QString path = env.dbPath();
    // The password holds a space and non-ASCII letters, to show that the whole line is read as
    // UTF-8. The line break that ends it must not become part of the password, as the check
    // without it below proves.
    const Run first = NewDb({path}, "Geheim-密码 1\n");
    QVERIFY2(first.code == 0, qPrintable(first.err));
    // A typed password must not be repeated in the output, unlike a generated one, which the user
    // has no other way to learn.
    QVERIFY(!first.out.contains(QStringLiteral("Geheim")));
    const auto users =
        Rows(QStringLiteral("SELECT userID, UserName, Password, UserLevel FROM tblUser"));
    QCOMPARE(users.size(), 1);
    QCOMPARE(users[0][0].toInt(), 1);
    QCOMPARE(users[0][1].toString(), QStringLiteral("admin"));
    QCOMPARE(users[0][3].toInt(), 1);
    // The prefix shows which hash was stored; only VerifyPassword shows that it belongs to the
    // typed password.
    QVERIFY(users[0][2].toString().startsWith(QStringLiteral("$argon2id$")));
    QVERIFY(VerifyPassword(users[0][2].toString(), QStringLiteral("Geheim-密码 1")).ok);
    // Every table and view is there.
    for (const QString& name :
         KindNames() + QStringList{"类型", "学校", "班级", "教师", "学生", "tblUser", "试卷",
                                   "试卷Log", "qryExam", "qryStudentExamLog"})
        QVERIFY2(Scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name=?"), {name})
                         .toInt() == 1,
                 qPrintable(name));
    // Without --sample the tables are there but hold no students.
    QCOMPARE(CurrentDb().OpenRecordset(Fx(QStringLiteral("Select * From 学生")))->RecordCount(), 0);

    // An existing file is never overwritten.
    const QByteArray before = [&] {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    // The second run gives another password, so a program that opened the file and merely reset
    // the administrator would also be caught by the comparison of the bytes.
    const Run second = NewDb({path}, "other\n");
    QVERIFY(second.code != 0);
    QVERIFY(!second.err.isEmpty());
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), before);
}

// With no password on standard input the program makes one itself and prints it, and what it
// prints must be what it stored.
void TestSchema::newDbGeneratesPassword() {
    TestEnv env(false);
    const QString path = env.dbPath();
    const Run run = NewDb({path}, {});
    QVERIFY2(run.code == 0, qPrintable(run.err));
    // The match captures the run of non-blank characters after the Chinese words for the initial
    // password of administrator admin. A change to that wording in the program has to be made here
    // too.
    const auto m =
        QRegularExpression(QStringLiteral("管理员 admin 的初始密码: (\\S+)")).match(run.out);
    QVERIFY2(m.hasMatch(), qPrintable(run.out));
    const QString password = m.captured(1);
    QVERIFY(password.size() >= 12);
    const QString stored = Scalar(QStringLiteral("SELECT Password FROM tblUser")).toString();
    QVERIFY(IsPasswordHash(stored));
    QVERIFY(VerifyPassword(stored, password).ok);
    // The stored text must not hold the password itself, not even beside a valid hash.
    QVERIFY(!stored.contains(password));
    QVERIFY(NewDb({}, {}).code != 0); // no path: usage
}

// --check: a sound file, a damaged page, a file cut short.
void TestSchema::newDbCheck() {
    TestEnv env(false);
    const QString path = env.dbPath();
    // The sample data is needed for size: the damage below goes into the fourth page, and the file
    // must have that page and more.
    QVERIFY(NewDb({path, QStringLiteral("--sample")}, "pw\n").code == 0);
    Run run = NewDb({QStringLiteral("--check"), path}, {});
    QVERIFY2(run.code == 0, qPrintable(run.err));
    QVERIFY2(run.out.contains(QStringLiteral("完好")), qPrintable(run.out));

    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    // With 4096-byte pages the damage starts at 3 * 4096 + 8 = 12296 and ends before 12488, so 192
    // bytes inside the fourth page are overwritten and the length of the file stays the same.
    const qint64 pageSize = 4096;
    QVERIFY(bytes.size() > 8 * pageSize);
    // Scramble the middle of a page holding rows (not the first: the schema).
    for (qint64 i = 3 * pageSize + 8; i < 3 * pageSize + 200; ++i)
        bytes[i] = static_cast<char>(0xA5);
    // readAll left the position at the end, so without going back to the start the changed bytes
    // would be appended to the file instead of replacing it.
    f.seek(0);
    f.write(bytes);
    // Closing flushes the buffered bytes, which must be on disk before the other process reads
    // them.
    f.close();
    run = NewDb({QStringLiteral("--check"), path}, {});
    // Exactly 1, the code of a finding: a crash would give -1 and has to fail here.
    QCOMPARE(run.code, 1);
    QVERIFY2(run.err.contains(QStringLiteral("损坏")), qPrintable(run.err));
    // More than one line that is not empty, so the report must say more than the bare fact of the
    // damage.
    QVERIFY2(run.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size() > 1, qPrintable(run.err));

    // One byte less leaves a file that is not a whole number of pages. The scrambled page is still
    // in it, yet the message must now speak of an incomplete file.
    QVERIFY(QFile::resize(path, bytes.size() - 1));
    run = NewDb({QStringLiteral("--check"), path}, {});
    QCOMPARE(run.code, 1);
    QVERIFY2(run.err.contains(QStringLiteral("不完整")), qPrintable(run.err));
    // A path without a file must give an error, not a clean report.
    QVERIFY(
        NewDb({QStringLiteral("--check"), env.folder() + QStringLiteral("none.mdb")}, {}).code !=
        0);
}

// Makes a database with --sample and checks what the other parts rely on: hashed passwords, enough
// questions of each kind, papers whose questions exist, and attachments on disk.
void TestSchema::newDbSample() {
    TestEnv env(false);
    const QString path = env.dbPath();
    const Run run = NewDb({path, QStringLiteral("--sample")}, "pw\n");
    QVERIFY2(run.code == 0, qPrintable(run.err));

    // No password in the clear anywhere.
    for (const auto& row : Rows(QStringLiteral("SELECT 教师口令 FROM 教师")))
        QVERIFY(IsPasswordHash(row.at(0).toString()));
    QCOMPARE(Scalar(QStringLiteral("SELECT count(*) FROM 教师")).toInt(), 3);
    // Proves that a sample teacher can sign in with the known password, which the check on the
    // hash format above cannot show.
    QVERIFY(
        VerifyPassword(
            Scalar(QStringLiteral("SELECT 教师口令 FROM 教师 WHERE 教师名称='王老师'")).toString(),
            QStringLiteral("wang2026"))
            .ok);
    // Lower bounds, not exact counts, so that sample data can be added without changing the test.
    // Where the number itself matters, as for the teachers, it is compared exactly.
    QVERIFY(Scalar(QStringLiteral("SELECT count(*) FROM 类型")).toInt() >= 3);
    QVERIFY(Scalar(QStringLiteral("SELECT count(*) FROM 学校")).toInt() >= 2);
    QVERIFY(Scalar(QStringLiteral("SELECT count(*) FROM 班级")).toInt() >= 3);
    QVERIFY(Scalar(QStringLiteral("SELECT count(*) FROM 学生")).toInt() >= 10);
    QCOMPARE(Scalar(QStringLiteral("SELECT count(*) FROM 学生 WHERE length(考号)<>12")).toInt(), 0);
    QCOMPARE(Scalar(QStringLiteral("SELECT count(*) FROM 学生 WHERE 类型=''")).toInt(), 1);
    QCOMPARE(Scalar(QStringLiteral("SELECT count(*) FROM 学生 WHERE 考号='100120060001'")).toInt(),
             1);

    for (const QString& kind : KindNames()) {
        // At least 15 questions of each kind. The kind is put in as a table name, which is sound
        // here because it comes from KindNames().
        QVERIFY2(Scalar(QStringLiteral("SELECT count(*) FROM [%1]").arg(kind)).toInt() >= 15,
                 qPrintable(kind));
        // Three levels of difficulty, and below it three categories, must occur in each kind.
        // count(DISTINCT) passes over nulls, so a question without a level does not count as one.
        QCOMPARE(
            Scalar(QStringLiteral("SELECT count(DISTINCT 难易度) FROM [%1]").arg(kind)).toInt(), 3);
        QCOMPARE(Scalar(QStringLiteral("SELECT count(DISTINCT 类型) FROM [%1]").arg(kind)).toInt(),
                 3);
        QCOMPARE(
            Scalar(
                QStringLiteral("SELECT count(*) FROM [%1] WHERE 题目 IS NULL OR 题目=''").arg(kind))
                .toInt(),
            0);
        // Every paper row points at an existing question.
        QCOMPARE(Scalar(QStringLiteral("SELECT count(*) FROM 试卷 WHERE 题目类型=? AND 题目编号 "
                                       "NOT IN (SELECT ID FROM [%1])")
                            .arg(kind),
                        {kind})
                     .toInt(),
                 0);
    }
    // Attachments named by questions are in doc/ beside the database.
    int attachments = 0;
    for (const auto& row :
         Rows(QStringLiteral("SELECT 题目文档名 FROM 设计题 WHERE 题目文档名<>'' UNION ALL "
                             "SELECT 公式文档名 FROM 计算题 WHERE 公式文档名<>''"))) {
        // UNION ALL keeps repeated names, so this counts the questions that name a document and
        // not the different documents.
        ++attachments;
        QVERIFY2(QFileInfo::exists(env.folder() + QStringLiteral("doc/") + row.at(0).toString()),
                 qPrintable(row.at(0).toString()));
    }
    // Without this the loop above would pass with nothing to check if no question named a
    // document.
    QVERIFY(attachments >= 2);

    // Two papers: one for every category, one for a category; every kind in each.
    const auto papers =
        Rows(QStringLiteral("SELECT 试卷名称, min(类型), max(类型), "
                            "count(DISTINCT 题目类型) FROM 试卷 GROUP BY 试卷名称"));
    QCOMPARE(papers.size(), 2);
    QStringList categories;
    for (const auto& p : papers) {
        // The smallest and largest category of a paper are equal only if its rows share one
        // category.
        QCOMPARE(p.at(1), p.at(2));
        QCOMPARE(p.at(3).toInt(), 5);
        categories << p.at(1).toString();
    }
    QVERIFY(categories.contains(QStringLiteral("全部")));
    // After 全部 (all) is taken out, the other paper's category is left, and it must be a row of 类型.
    // Were nothing left, value(0) would give an empty name and the count of 1 would not be met.
    categories.removeAll(QStringLiteral("全部"));
    QCOMPARE(
        Scalar(QStringLiteral("SELECT count(*) FROM 类型 WHERE 类型名称=?"), {categories.value(0)})
            .toInt(),
        1);
}

// Changes the administrator's password with --set-password, typed and then generated, and goes
// through the cases that must be refused. Each refusal has to leave the stored hashes as they
// were.
void TestSchema::setPassword() {
    TestEnv env(false);
    const QString path = env.dbPath();
    QCOMPARE(NewDb({path}, "first\n").code, 0);
    // Asks the database anew on each call, because a separate process changes the row between
    // calls.
    const auto stored = [] {
        return Scalar(QStringLiteral("SELECT Password FROM tblUser WHERE UserName='admin'"))
            .toString();
    };
    const QString set = QStringLiteral("--set-password");

    // From standard input: the old password no longer works, nothing in the clear.
    const Run typed = NewDb({set, QStringLiteral("ADMIN"), path}, "zweites 密码\n");
    // The name was given as ADMIN while the row holds admin, so user names are matched here
    // without regard to letter case.
    QVERIFY2(typed.code == 0, qPrintable(typed.err));
    QVERIFY(!typed.out.contains(QStringLiteral("zweites")));
    QVERIFY(IsPasswordHash(stored()));
    QVERIFY(VerifyPassword(stored(), QStringLiteral("zweites 密码")).ok);
    QVERIFY(!VerifyPassword(stored(), QStringLiteral("first")).ok);

    // Generated and printed when nothing is typed.
    const Run made = NewDb({set, QStringLiteral("admin"), path}, {});
    QVERIFY2(made.code == 0, qPrintable(made.err));
    const auto m = QRegularExpression(QStringLiteral("的新密码: (\\S+)")).match(made.out);
    QVERIFY2(m.hasMatch(), qPrintable(made.out));
    QVERIFY(VerifyPassword(stored(), m.captured(1)).ok);
    // The hash after the last change that succeeded. The refusals that follow are measured against
    // it at the end.
    const QString kept = stored();

    // Refused, and nothing changed: an unknown user, a name held twice, no
    // such file (which is not created), a missing argument.
    QVERIFY(NewDb({set, QStringLiteral("nobody"), path}, "x\n").code != 0);
    // A name held twice: a file made before the key on the name.
    CurrentDb().ExeSql(Fx(QStringLiteral("DROP INDEX [tblUser_UserName]")));
    // The unique index had to be dropped first, because twice and Twice are the same name to it.
    // The short plain values in the password column are markers that show whether a row was
    // touched.
    CurrentDb().ExeSql(Fx(
        QStringLiteral("INSERT INTO tblUser VALUES (2, 'twice', 'a', 2), (3, 'Twice', 'b', 3)")));
    // The name fits two users, and the program must not choose between them: it fails with a
    // message, and the row marked a still holds its marker.
    const Run twice = NewDb({set, QStringLiteral("twice"), path}, "x\n");
    QVERIFY(twice.code != 0);
    QVERIFY(!twice.err.isEmpty());
    QCOMPARE(Scalar(QStringLiteral("SELECT count(*) FROM tblUser WHERE Password='a'")).toInt(), 1);
    const QString missing = env.folder() + QStringLiteral("none.mdb");
    QVERIFY(NewDb({set, QStringLiteral("admin"), missing}, "x\n").code != 0);
    // SQLite creates a missing file when it opens one for writing, so the program has to look for
    // the file before it opens it.
    QVERIFY(!QFileInfo::exists(missing));
    // Only two arguments: the path stands where the user name belongs and no file is given.
    QVERIFY(NewDb({set, path}, "x\n").code != 0);
    QCOMPARE(stored(), kept);

    // A file cut short is refused untouched, as the program refuses it.
    QFile whole(path);
    QVERIFY(whole.open(QIODevice::ReadOnly));
    // One byte short, so the length is no longer a multiple of the page size, the same cut that
    // newDbCheck makes.
    const QByteArray cutBytes = whole.readAll().chopped(1);
    whole.close();
    const QString cutPath = env.folder() + QStringLiteral("cut.mdb");
    QFile cut(cutPath);
    // Also checks that the whole text was written, so the file is short by exactly the one byte
    // intended.
    QVERIFY(cut.open(QIODevice::WriteOnly) && cut.write(cutBytes) == cutBytes.size());
    cut.close();
    const Run refused = NewDb({set, QStringLiteral("admin"), cutPath}, "x\n");
    QVERIFY(refused.code != 0);
    QVERIFY(refused.err.contains(QStringLiteral("不完整")));
    QVERIFY(cut.open(QIODevice::ReadOnly));
    // The refusal must come before any write: the cut file still has the bytes it was made with.
    QCOMPARE(cut.readAll(), cutBytes);
}

namespace {

// The saved queries as first written: grouping over every paper; on the
// server grouping the folded texts, as the file's NOCASE columns group.
const Statement kGroupedKinds{
    "test.groupedKinds",
    u"SELECT 题目类型 FROM (SELECT [试卷名称], [题目类型] FROM [试卷] GROUP BY [试卷名称], "
    u"[题目类型] ORDER BY min(rowid)) WHERE 试卷名称=?",
    u"SELECT k FROM (SELECT lower(\"试卷名称\" COLLATE \"C\") AS n, "
    u"(array_agg(\"题目类型\" ORDER BY rowid))[1] AS k, min(rowid) AS r FROM \"试卷\" "
    u"GROUP BY lower(\"试卷名称\" COLLATE \"C\"), lower(\"题目类型\" COLLATE \"C\")) AS g "
    u"WHERE n = lower($1 COLLATE \"C\") ORDER BY r"};
// A statement holds a name, its text for the file and its text for the server. min(rowid) puts the
// students in order of first appearance. On the server lower() with the C collation folds ASCII
// letters only, and array_agg ordered by rowid takes the spelling of the group's first row, since
// the folded text is not what was stored.
const Statement kGroupedStudents{
    "test.groupedStudents",
    u"SELECT 学生ID FROM (SELECT [试卷名称], [学生ID] FROM [试卷Log] GROUP BY [试卷名称], "
    u"[学生ID] ORDER BY min(rowid)) WHERE 试卷名称=?",
    u"SELECT s FROM (SELECT lower(\"试卷名称\" COLLATE \"C\") AS n, "
    u"(array_agg(\"学生ID\" ORDER BY rowid))[1] AS s, min(rowid) AS r FROM \"试卷Log\" "
    u"GROUP BY lower(\"试卷名称\" COLLATE \"C\"), lower(\"学生ID\" COLLATE \"C\")) AS g "
    u"WHERE n = lower($1 COLLATE \"C\") ORDER BY r"};

// Papers and answer records in a muddle: kinds and students interleaved
// across papers, nulls, names differing only in letter case.
void FillMuddle(TestEnv& env) {
    // Abc and abc are one paper to the database, so their rows must be read together under either
    // spelling.
    const QStringList papers{"甲卷", "乙卷", "Abc", "abc", "丙卷"};
    QStringList kinds = KindNames();
    kinds << QString(); // a row without a kind
    // A fixed seed gives the same rows on each run, so a failure can be repeated.
    quint32 seed = 12345;
    // A linear congruential generator whose product wraps at 32 bits. The upper half is used
    // because the low bits of such a generator repeat after few steps. The first call turns 12345
    // into 3554416254; shifted by 16 that is 54236, and modulo 5 it is 1, so the first paper is
    // 乙卷.
    const auto next = [&](int n) {
        seed = seed * 1103515245U + 12345U;
        return int((seed >> 16) % quint32(n));
    };
    for (int i = 0; i < 400; ++i) {
        const QString paper = papers.at(next(int(papers.size())));
        const QString kind = kinds.at(next(int(kinds.size())));
        // The null string becomes an invalid QVariant and so a database null. Passed as a string
        // it might be stored as empty text, which is a different group.
        env.exec(QStringLiteral("INSERT INTO 试卷 VALUES (?, ?, ?, 5, '全部')"),
                 {paper, kind.isNull() ? QVariant() : QVariant(kind), i});
        // One of twelve students, padded to two digits: 7 gives 100120060007. With so few students
        // over 400 rows, each comes back many times among the papers.
        const QString student =
            QStringLiteral("1001200600%1").arg(next(12), 2, 10, QLatin1Char('0'));
        // The record's kind is drawn apart from the one in the paper row, and about one student in
        // nine is null. Braces evaluate their values from left to right, so the draws inside them
        // come in the same order with any compiler.
        env.exec(
            QStringLiteral("INSERT OR IGNORE INTO 试卷Log (试卷名称, 题目类型, 题目编号, 学生ID) "
                           "VALUES (?,?,?,?)"),
            {paper, KindNames().at(next(5)), i, next(9) == 0 ? QVariant() : QVariant(student)});
    }
}

// Reads the first column through TestEnv instead of a record set, to have something to compare
// Read with. It is a template so that both a Statement with two texts and a plain string can be
// passed. Null is written as <null> to keep it apart from empty text.
template <typename Sql> QStringList Raw(TestEnv& env, const Sql& sql, const QVariantList& params) {
    QStringList out;
    for (const auto& row : env.rows(sql, params))
        out << (row.at(0).isNull() ? QStringLiteral("<null>") : row.at(0).toString());
    return out;
}

// The kinds or the students of a paper as the program reads them.
QStringList Read(const Statement& sql, const QString& column, const QVariantList& params) {
    // Takes the column by name, because the saved query also returns other columns, and marks null
    // in the same way as Raw, so that the two lists can be compared directly.
    QStringList out;
    auto rs = CurrentDb().OpenRecordset(sql, params, adOpenKeyset, adLockReadOnly);
    for (; !rs->Eof(); rs->MoveNext()) {
        const QVariant v = rs->Fields(column);
        out << (v.isNull() ? QStringLiteral("<null>") : v.toString());
    }
    return out;
}

} // namespace

// The saved queries must give what a grouping over all papers gives, in the same order, whatever
// way they use to reach it. The muddle supplies the hard cases: interleaved rows, nulls and
// spellings that differ in case.
void TestSchema::savedQueriesSameAsGrouping() {
    TestEnv env;
    FillMuddle(env);
    // ABC is not stored under that spelling and must still find the rows of Abc and abc. 丁卷 is not
    // stored at all, so both sides must be empty for it.
    for (const QString paper : {"甲卷", "乙卷", "Abc", "ABC", "丙卷", "丁卷"}) {
        const QStringList kinds = Raw(env, kGroupedKinds, {paper});
        QCOMPARE(Read(sql::PaperKinds, QStringLiteral("题目类型"), {paper}), kinds);
        QCOMPARE(Read(sql::PaperStudents, QStringLiteral("学生ID"), {paper}),
                 Raw(env, kGroupedStudents, {paper}));
        // Five kinds and the null make six possible entries. Asking for five keeps two empty lists
        // from passing as equal.
        if (paper != QStringLiteral("丁卷")) QVERIFY(kinds.size() >= 5);
    }
}

// Takes away the look-up indexes but one and puts the older views in place, then reads the same
// paper again: the results may become slower to get but must not change.
void TestSchema::databaseWithoutIndexes() {
    if (TestEnv::serverMode()) QSKIP("the file's own index definitions");
    // A file made before the look-up indexes and the present saved queries.
    TestEnv env;
    FillMuddle(env);
    const QStringList kinds = Column(sql::PaperKinds, {QStringLiteral("乙卷")});
    const QStringList students = Column(sql::PaperStudents, {QStringLiteral("乙卷")});
    // An index without a statement in sqlite_master is one SQLite made for a constraint, and it
    // cannot be dropped. Of those that can, 试卷_名称 is left.
    for (const auto& row : env.rows(
             QStringLiteral("SELECT name FROM sqlite_master WHERE type='index' AND sql IS NOT NULL "
                            "AND name<>'试卷_名称'")))
        env.exec(QStringLiteral("DROP INDEX [%1]").arg(row.at(0).toString()));
    env.exec(QStringLiteral("DROP VIEW qryExam"));
    env.exec(QStringLiteral("DROP VIEW qryStudentExamLog"));
    env.exec(QStringLiteral("CREATE VIEW [qryExam] AS SELECT [试卷名称], [题目类型] FROM [试卷] "
                            "GROUP BY [试卷名称], [题目类型] ORDER BY min(rowid)"));
    env.exec(QStringLiteral("CREATE VIEW [qryStudentExamLog] AS SELECT [试卷名称], [学生ID] FROM "
                            "[试卷Log] GROUP BY [试卷名称], [学生ID] ORDER BY min(rowid)"));
    clsCurrentDb::reset(); // a fresh connection, as on the next start
    QCOMPARE(Column(sql::PaperKinds, {QStringLiteral("乙卷")}), kinds);
    QCOMPARE(Column(sql::PaperStudents, {QStringLiteral("乙卷")}), students);
    // Still the one index that was left, so opening and reading the file did not add the others;
    // that is the work of --upgrade.
    QCOMPARE(env.scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type='index' "
                                       "AND sql IS NOT NULL"))
                 .toInt(),
             1);
}

// Each row pairs a statement with a piece of text its query plan must contain. A statement changed
// in the program has to be changed here too, or the test goes on proving the plan of the old one.
void TestSchema::lookupsUseIndexes_data() {
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("index");
    // The look-ups the program runs, as it runs them.
    const auto add = [](const char* name, const char* sql, const char* index) {
        QTest::newRow(name) << QString::fromUtf8(sql) << QString::fromUtf8(index);
    };
    add("student sign-in", "SELECT rowid, [考号] FROM [学生] WHERE 考号=?", "学生_考号");
    add("student category", "SELECT rowid, [类型] FROM [学生] WHERE 考号=?", "学生_考号");
    add("teacher sign-in", "SELECT rowid, 教师编号, 教师名称, 教师口令 From 教师 Where 教师名称=?",
        "教师_教师名称");
    // INTEGER PRIMARY KEY is how SQLite's plan names a search by rowid, which needs no index of
    // its own.
    add("teacher password", "UPDATE 教师 SET 教师口令=? WHERE 教师编号=?", "INTEGER PRIMARY KEY");
    add("administrator", "SELECT rowid, * From tblUser Where UserName=?", "tblUser_UserName");
    // COVERING means that the index holds all the columns asked for, so the list of papers is made
    // without reading the table's rows.
    add("paper list", "SELECT 试卷名称, 类型 From 试卷 GROUP BY 试卷名称, 类型",
        "COVERING INDEX 试卷_名称类型");
    add("student paper list",
        "SELECT 试卷名称, 类型 From 试卷 GROUP BY 试卷名称, 类型 HAVING (类型=? OR 类型='全部')",
        "COVERING INDEX 试卷_名称类型");
    // The space and bracket belong to the text looked for: 试卷_名称 alone is also the beginning of
    // 试卷_名称类型, and a plan with that index would pass as well.
    add("paper rows", "SELECT rowid, * From 试卷 Where 试卷名称=?", "试卷_名称 (");
    add("paper of a name", "SELECT rowid, 试卷名称 From 试卷 Where 试卷名称 = ?", "试卷_名称 (");
    add("paper rows of a kind", "SELECT rowid, * From 试卷 Where 试卷名称=? And 题目类型=?",
        "试卷_题目类型名称");
    add("points of a kind",
        "SELECT rowid, 题目分值, 类型 From 试卷 Where 试卷名称=? And 题目类型=? LIMIT 1",
        "试卷_题目类型名称");
    add("kinds of a paper", "Select * From qryExam Where 试卷名称=?", "试卷_题目类型名称");
    add("students of a paper", "Select * From qryStudentExamLog Where 试卷名称=?",
        "试卷Log_学生名称");
    // An sqlite_autoindex name belongs to the index SQLite makes for a table's own key. The
    // records of 试卷Log are found by the key that keeps them unique, and the two rows below use
    // only its leading part.
    add("answer record",
        "UPDATE 试卷Log SET 答案=? WHERE 试卷名称=? And 学生ID=? And 题目类型=? And 题目编号=?",
        "sqlite_autoindex_试卷Log_1");
    add("kind total", "Select 得分 From 试卷Log Where 试卷名称=? And 学生ID=? And 题目类型=?",
        "sqlite_autoindex_试卷Log_1");
    add("paper deletion", "DELETE FROM 试卷Log WHERE 试卷名称=?", "sqlite_autoindex_试卷Log_1");
    add("question", "Select rowid, * From [选择题] Where ID=?", "INTEGER PRIMARY KEY");
    add("composition list", "Select ID, 题目 From [简答题] Where 难易度 = ? And 类型 = ?",
        "简答题_类型难易度");
}

void TestSchema::lookupsUseIndexes() {
    if (TestEnv::serverMode()) QSKIP("the file's own query plans and definitions");
    QFETCH(QString, sql);
    QFETCH(QString, index);
    TestEnv env;
    QStringList plan;
    QVariantList params;
    // EXPLAIN does not run the statement, but its parameters still need values, so one is bound
    // for each question mark. The UPDATE and DELETE statements change nothing here.
    for (int i = 0; i < sql.count(QLatin1Char('?')); ++i)
        params << QStringLiteral("x");
    // Field 3 of a plan row is its readable text, such as a SEARCH or SCAN step.
    for (const auto& row : env.rows(QStringLiteral("EXPLAIN QUERY PLAN ") + sql, params))
        plan << row.at(3).toString();
    const QString text = plan.join(QLatin1Char('\n'));
    QVERIFY2(text.contains(index), qPrintable(text));
    // A line with only SCAN and a name reads a whole table and is refused. SCAN with USING
    // COVERING INDEX after it has more words and passes. The multiline option makes the anchors
    // apply to each line of the plan and not just to the text as a whole.
    QVERIFY2(!text.contains(QRegularExpression(QStringLiteral("^SCAN [^ ]+$"),
                                               QRegularExpression::MultilineOption)),
             qPrintable(text));
}

void TestSchema::paperRowsInStoredOrder() {
    // A paper whose rows carry two categories still comes back by name in
    // the order its rows were stored.
    TestEnv env;
    const QString insert = QStringLiteral("INSERT INTO 试卷 VALUES (?, ?, ?, 5, ?)");
    // The order is chosen so that reading by category would show: an index on name and category
    // would give rows 2, 5, 1, 3, 4 instead of 1 to 5.
    const char* categories[] = {"B类", "A类", "B类", "全部", "A类"};
    int n = 0;
    for (const char* c : categories) {
        ++n;
        env.exec(insert,
                 {QStringLiteral("甲卷"), QStringLiteral("简答题"), n, QString::fromUtf8(c)});
        // The same rows for a second paper lie between those of the first, so the order has to
        // hold for rows that are not stored next to each other.
        env.exec(insert,
                 {QStringLiteral("乙卷"), QStringLiteral("简答题"), n, QString::fromUtf8(c)});
    }
    QStringList numbers;
    auto rs = CurrentDb().OpenRecordset(Fx(QStringLiteral("Select * From 试卷 Where 试卷名称=?")),
                                        {QStringLiteral("甲卷")});
    while (!rs->Eof()) {
        numbers << rs->Fields(QStringLiteral("题目编号")).toString();
        rs->MoveNext();
    }
    QCOMPARE(numbers, (QStringList{"1", "2", "3", "4", "5"}));
}

// A file as made: each object's statement by type and name, and each
// table's indexes in the order they were made (which one SQLite takes).
struct Layout {
    QStringList objects;
    QHash<QString, QStringList> indexes;
};
// Reads sqlite_master in rowid order, which is the order of creation. That order is kept for the
// indexes of a table, while the objects as a whole are sorted, since it does not matter whether an
// upgrade made a view before or after a table.
Layout LayoutOf(TestEnv& env) {
    Layout out;
    for (const auto& row : env.rows(QStringLiteral(
             "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY rowid"))) {
        out.objects << row.at(0).toString() + QLatin1Char(' ') + row.at(1).toString() +
                           QLatin1Char(' ') + row.at(3).toString();
        if (row.at(0).toString() == QLatin1String("index"))
            out.indexes[row.at(2).toString()] << row.at(1).toString();
    }
    out.objects.sort();
    return out;
}

void TestSchema::upgradeOldFile_data() {
    QTest::addColumn<QStringList>("keep"); // indexes the earlier version had
    // Starts from a file with none of the later indexes, the longest way for the upgrade.
    QTest::newRow("no indexes") << QStringList{};
    // Made first, it has to be made again after the (name, category) one.
    QTest::newRow("name index only") << QStringList{"试卷_名称"};
    // The star keeps the indexes, the timing table and the view as they are. Without the word
    // catalogue the table 试卷目录 and its three triggers are removed.
    QTest::newRow("all but the catalogue") << QStringList{"*"};
    // A catalogue kept by other triggers than a new file's is made anew.
    QTest::newRow("catalogue of other triggers") << QStringList{"*", "catalogue"};
}

// Takes a new file back to an older layout, upgrades it with qorvel-newdb, and compares the result
// with a new file object by object. The stored papers must be the same before and after, and a
// second upgrade must find nothing to do.
void TestSchema::upgradeOldFile() {
    if (TestEnv::serverMode()) QSKIP("a file's own layout");
    QFETCH(QStringList, keep);
    TestEnv fresh;
    const Layout wanted = LayoutOf(fresh);
    TestEnv env;
    FillMuddle(env);
    // Questions 0, 7, 14 and so on to 399, 58 rows, get another category. Papers then carry two
    // categories, and the catalogue needs more than one row for a paper.
    env.exec(QStringLiteral("UPDATE 试卷 SET 类型='A类' WHERE 题目编号 % 7 = 0"));
    // The grouping that the catalogue has to agree with. It is asked again after each change, as
    // the measure of what 试卷目录 should hold.
    const QString listed =
        QStringLiteral("SELECT 试卷名称, 类型 FROM 试卷 GROUP BY 试卷名称, 类型");
    const QList<QVariantList> papers = env.rows(listed);
    const QStringList kinds =
        Raw(env, QStringLiteral("SELECT 题目类型 FROM qryExam WHERE 试卷名称=?"),
            {QStringLiteral("乙卷")});
    // The file as an earlier version left it: no version, plain indexes on
    // the names people sign in with.
    env.exec(QStringLiteral("PRAGMA user_version = 0"));
    // The statement is read before its index is dropped, since sqlite_master forgets it then. It
    // is made again without UNIQUE, so the same name now stands for a weaker index and the upgrade
    // cannot go by names alone.
    for (const char* index : {"学生_考号", "教师_教师名称", "tblUser_UserName"}) {
        const QString sql = env.scalar(QStringLiteral("SELECT sql FROM sqlite_master WHERE name=?"),
                                       {QString::fromUtf8(index)})
                                .toString();
        env.exec(QStringLiteral("DROP INDEX [%1]").arg(QString::fromUtf8(index)));
        env.exec(QString(sql).replace(QStringLiteral("CREATE UNIQUE INDEX"),
                                      QStringLiteral("CREATE INDEX")));
    }
    // This trigger removes all of a paper's entries when any one of its rows is deleted. The table
    // is present but is kept in a different way, so the upgrade has to compare the triggers too.
    if (keep.contains(QStringLiteral("catalogue"))) {
        env.exec(QStringLiteral("DROP TRIGGER [试卷目录_删]"));
        env.exec(QStringLiteral("CREATE TRIGGER [试卷目录_删] AFTER DELETE ON [试卷] BEGIN "
                                "DELETE FROM [试卷目录] WHERE [试卷名称] IS old.[试卷名称]; END"));
    } else {
        // The triggers go before the table. Left on 试卷 they would still write to 试卷目录, and the
        // inserts below would fail.
        for (const char* trigger : {"试卷目录_增", "试卷目录_删", "试卷目录_改"})
            env.exec(QStringLiteral("DROP TRIGGER [%1]").arg(QString::fromUtf8(trigger)));
        env.exec(QStringLiteral("DROP TABLE 试卷目录"));
    }
    if (!keep.contains(QStringLiteral("*"))) {
        for (const auto& row : env.rows(QStringLiteral(
                 "SELECT name FROM sqlite_master WHERE type='index' AND sql IS NOT NULL")))
            if (!keep.contains(row.at(0).toString()))
                env.exec(QStringLiteral("DROP INDEX [%1]").arg(row.at(0).toString()));
        env.exec(QStringLiteral("DROP TABLE 考试计时"));
        env.exec(QStringLiteral("DROP VIEW qryExam"));
        env.exec(
            QStringLiteral("CREATE VIEW [qryExam] AS SELECT [试卷名称], [题目类型] FROM [试卷] "
                           "GROUP BY [试卷名称], [题目类型] ORDER BY min(rowid)"));
    }
    // Papers stored by the earlier version after that.
    env.exec(QStringLiteral("INSERT INTO 试卷 VALUES ('ABC', '选择题', 1, 5, '全部')"));
    // A whole paper goes after the catalogue was removed or its trigger replaced, so the upgrade
    // must fill the catalogue from the papers as they are now.
    env.exec(QStringLiteral("DELETE FROM 试卷 WHERE 试卷名称='丙卷'"));
    const QList<QVariantList> before = env.rows(listed);
    // Makes sure that the changes do show in the list; otherwise a catalogue filled from old
    // contents could pass.
    QVERIFY(before != papers);
    // Closes the program's connection before another process alters the layout of the file.
    clsCurrentDb::reset();

    Run run = NewDb({QStringLiteral("--upgrade"), env.dbPath()}, {});
    QVERIFY2(run.code == 0, qPrintable(run.err));
    // The message tells the two cases apart: a catalogue that was there is rebuilt (重建), a missing
    // one is added (新增).
    QVERIFY2(run.out.contains(keep.contains(QStringLiteral("catalogue"))
                                  ? QStringLiteral("重建试卷目录")
                                  : QStringLiteral("新增试卷目录")),
             qPrintable(run.out));
    // The kept index was made before the others. It has to be dropped and made again to come after
    // the one on name and category, as in a new file.
    if (keep == QStringList{QStringLiteral("试卷_名称")})
        QVERIFY2(run.out.contains(QStringLiteral("重建索引 试卷_名称")), qPrintable(run.out));
    QVERIFY2(run.out.contains(QStringLiteral("新增唯一键 学生_考号")), qPrintable(run.out));
    // The 3 is written out here while the next check uses schema::kVersion, so raising the version
    // means changing this text as well.
    QVERIFY2(run.out.contains(QStringLiteral("数据库版本 0 → 3")), qPrintable(run.out));
    QCOMPARE(env.scalar(QStringLiteral("PRAGMA user_version")).toInt(), schema::kVersion);
    const Layout got = LayoutOf(env);
    QCOMPARE(got.objects, wanted.objects);
    // Compares the order of each table's indexes, which the sorted list of objects cannot show.
    QCOMPARE(got.indexes, wanted.indexes);
    // Nothing stored changed; the catalogue holds the grouping's rows, and
    // the saved queries give what they gave.
    QCOMPARE(env.rows(listed), before);
    // The catalogue must hold one row for each name and category of the grouping, taken after the
    // older layout had been in use for a while.
    QCOMPARE(
        env.rows(QStringLiteral("SELECT 试卷名称, 类型 FROM 试卷目录 ORDER BY 试卷名称, 类型")),
        before);
    QCOMPARE(Raw(env, QStringLiteral("SELECT 题目类型 FROM qryExam WHERE 试卷名称=?"),
                 {QStringLiteral("乙卷")}),
             kinds);
    // And it is kept from then on.
    env.exec(QStringLiteral("INSERT INTO 试卷 VALUES ('新卷', '选择题', 1, 5, '全部')"));
    // One insert after the upgrade, and the catalogue still agrees with the grouping, so the
    // triggers are at work and not merely present.
    QCOMPARE(
        env.rows(QStringLiteral("SELECT 试卷名称, 类型 FROM 试卷目录 ORDER BY 试卷名称, 类型")),
        env.rows(listed));

    // Upgrading again changes nothing and says that the file is up to date.
    run = NewDb({QStringLiteral("--upgrade"), env.dbPath()}, {});
    QCOMPARE(run.code, 0);
    QVERIFY2(run.out.contains(QStringLiteral("已是最新")), qPrintable(run.out));
}

// An SQLite database of some other kind must be refused with its bytes unchanged, and a missing
// file must be reported as missing.
void TestSchema::upgradeRefusesOtherFiles() {
    TestEnv env(false);
    const QString other = env.folder() + QStringLiteral("other.db");
    {
        // The inner block ends the life of the connection object before removeDatabase, because Qt
        // warns of a connection still in use if a copy is left.
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
        db.setDatabaseName(other);
        QVERIFY(db.open());
        QSqlQuery(db).exec(QStringLiteral("CREATE TABLE t (x)"));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("other"));
    const QByteArray bytes = [&] {
        QFile f(other);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    Run run = NewDb({QStringLiteral("--upgrade"), other}, {});
    QCOMPARE(run.code, 1);
    QVERIFY2(run.err.contains(QStringLiteral("不是本系统的数据库")), qPrintable(run.err));
    QFile f(other);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), bytes);
    run = NewDb({QStringLiteral("--upgrade"), env.folder() + QStringLiteral("none.mdb")}, {});
    QCOMPARE(run.code, 1);
    QVERIFY2(run.err.contains(QStringLiteral("没有这个数据库文件")), qPrintable(run.err));
}

// Rows an earlier version let in that break a new key: the key is left out,
// the rows are named, nothing is deleted, and the program opens the file.
void TestSchema::upgradeNamesRowsThatBreakAKey() {
    // Starts from a file of version 0 without the unique keys on people, stores rows that differ
    // only in letter case, and upgrades it three times: with the rows in conflict, again
    // unchanged, and after the conflicts are removed.
    if (TestEnv::serverMode()) QSKIP("a file's own layout");
    TestEnv env;
    env.exec(QStringLiteral("PRAGMA user_version = 0"));
    env.withoutPeopleKeys();
    // The first two exam numbers are equal without regard to case and break the key. The third
    // conflicts with nothing and must not be named.
    env.exec(QStringLiteral(
        "INSERT INTO 学生 (考号, 名称) VALUES ('a0010001', '甲'), ('A0010001', '乙'), "
        "('b0010001', '丙')"));
    env.exec(QStringLiteral("INSERT INTO 教师 (教师名称) VALUES ('王老师'), ('Wang'), ('WANG')"));
    clsCurrentDb::reset();
    Run run = NewDb({QStringLiteral("--upgrade"), env.dbPath()}, {});
    // Rows in conflict are reported on standard output and do not make the upgrade fail, since the
    // file can still be used without the key.
    QVERIFY2(run.code == 0, qPrintable(run.err));
    QVERIFY2(run.out.contains(QStringLiteral("唯一键 学生_考号 (学生.考号) 没有建立")),
             qPrintable(run.out));
    QVERIFY2(run.out.contains(QStringLiteral("考号「a0010001」有 2 行 (学生编号 1, 2)")),
             qPrintable(run.out));
    // 王老师 has number 1, so the two spellings of Wang are rows 2 and 3. The message uses the first
    // spelling.
    QVERIFY2(run.out.contains(QStringLiteral("教师名称「Wang」有 2 行 (教师编号 2, 3)")),
             qPrintable(run.out));
    // A key that cannot be made does not hold up the others: the user names have no conflict and
    // get theirs in the same run.
    QVERIFY2(run.out.contains(QStringLiteral("新增唯一键 tblUser_UserName")), qPrintable(run.out));
    // The version goes up even with keys left out, so it does not by itself tell whether the
    // unique keys are there.
    QCOMPARE(env.scalar(QStringLiteral("PRAGMA user_version")).toInt(), schema::kVersion);
    QCOMPARE(env.scalar(QStringLiteral("SELECT count(*) FROM 学生")).toInt(), 3);
    // In place of the unique key a plain index of the same name remains, so looking up an exam
    // number stays quick.
    QCOMPARE(env.scalar(QStringLiteral("SELECT sql FROM sqlite_master WHERE name='学生_考号'"))
                 .toString(),
             QStringLiteral("CREATE INDEX [学生_考号] ON [学生] ([考号])"));
    QCOMPARE(LookupValue(sql::StudentExamNumber, {QStringLiteral("B0010001")}),
             QStringLiteral("b0010001"));
    clsCurrentDb::reset();
    // Named again until the rows allow the key; then it is made.
    run = NewDb({QStringLiteral("--upgrade"), env.dbPath()}, {});
    // The file has the present version, yet the conflict is named again, so the keys have to be
    // tried on each run and not only when the version changes.
    QVERIFY2(run.out.contains(QStringLiteral("已是最新")) &&
                 run.out.contains(QStringLiteral("考号「a0010001」")),
             qPrintable(run.out));
    // One row of each pair is removed by hand; the upgrade itself does not choose which to keep.
    env.exec(QStringLiteral("DELETE FROM 学生 WHERE 名称 = '乙'"));
    env.exec(QStringLiteral("DELETE FROM 教师 WHERE 教师名称 = 'WANG'"));
    run = NewDb({QStringLiteral("--upgrade"), env.dbPath()}, {});
    QVERIFY2(run.out.contains(QStringLiteral("新增唯一键 学生_考号")) &&
                 run.out.contains(QStringLiteral("新增唯一键 教师_教师名称")),
             qPrintable(run.out));
    // The new key refuses the same number in another letter case, the very row that was just
    // deleted.
    QVERIFY_THROWS_EXCEPTION(
        std::runtime_error,
        env.exec(QStringLiteral("INSERT INTO 学生 (考号) VALUES ('A0010001')")));
    // With no conflict left the whole output is this one line. Comparing all of it shows that no
    // warning remains.
    run = NewDb({QStringLiteral("--upgrade"), env.dbPath()}, {});
    QCOMPARE(run.out.trimmed(), QStringLiteral("数据库已是最新: ") + env.dbPath());
}

QTEST_MAIN(TestSchema)
#include "tst_data_schema.moc"
