// Database roles on the server, each tried through a connection of its own:
// what an exam-room role and a staff role are refused (read, write, schema)
// and what they may do, qorvel-newdb --grant and --revoke, the rights the
// program reads from the server, clear passwords of a file copied as
// hashes, and connection strings shown without their password. Most cases
// need the test server (the variant labelled server).

#include "base/password.h"
#include "data/currentdb.h"
#include "data/papers.h"
#include "data/roles.h"
#include "data/room.h"
#include "data/sample.h"
#include "data/schema.h"
#include "data/server.h"
#include "support/testenv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest>

using namespace qorvel;
using namespace qorvel::test;

namespace {

// The papers and students here have to be rows that CreateSampleData writes. Several statements in
// refusals_data spell out the same paper name and student number as literals, so a change here
// must be repeated there.
const QString kPaper = QStringLiteral("计算机基础期末试卷");    // 全部
const QString kOtherPaper = QStringLiteral("软件工程单元测验"); // 软件工程 only
const QString kStudent = QStringLiteral("100120060001");        // 计算机应用
const QString kOtherStudent = QStringLiteral("100120060002");   // 软件工程
// The tests search messages and tool output for this text, so it must not occur by chance
// elsewhere in a connection string. Letters, digits and a hyphen need no quotes in a key=value
// string and no percent-encoding in a URI, so one value fits each form tried.
const QString kSecret = QStringLiteral("Sekret-42");

// Callers append further settings such as " options='-c search_path=...'" to the result, so the
// variable has to hold the key=value form of a connection string and not a URI.
QString BaseServer() {
    return QString::fromLocal8Bit(qgetenv("QORVEL_TEST_SERVER"));
}

// A login role of the test server, for the life of one test; dropped with
// whatever it was given.
class Role {
public:
    // Roles belong to the whole PostgreSQL server and not to one database, so the name carries the
    // process id and a running number: "room" in process 4711 gives qt_room_4711_1, the next role
    // ends in _2. The name goes into SQL without quotes, so the word passed in must be lower-case
    // letters, digits or underscores; PostgreSQL would fold capitals and the role would no longer
    // match name().
    Role(TestEnv& env, const char* what) : m_env(env) {
        static int count = 0;
        m_name = QStringLiteral("qt_%1_%2_%3")
                     .arg(QString::fromLatin1(what))
                     .arg(QCoreApplication::applicationPid())
                     .arg(++count);
        QSqlQuery q(env.direct());
        // Process ids come round again, so a run that was cut short may have left a role of this
        // name; it is dropped before the new one is made. A failure ends the whole test program,
        // since no case can go on without its role.
        if (!q.exec(QStringLiteral("DROP ROLE IF EXISTS %1").arg(m_name)) ||
            !q.exec(QStringLiteral("CREATE ROLE %1 LOGIN").arg(m_name)))
            qFatal("%s", qPrintable(q.lastError().text()));
    }
    // The connections go first, then the rights, then the role. A QSqlDatabase got from connect()
    // must be gone by now, or Qt warns that the connection is still in use; the cases declare it
    // after the Role, so it is destroyed earlier.
    ~Role() {
        for (const QString& c : std::as_const(m_connections)) {
            // The false keeps Qt from opening a closed connection again just to fetch its handle.
            QSqlDatabase::database(c, false).close();
            QSqlDatabase::removeDatabase(c);
        }
        QSqlQuery q(m_env.direct());
        // PostgreSQL refuses to drop a role that still holds rights on something, so what it was
        // granted is taken away before DROP ROLE. DROP OWNED works on the database it is run in,
        // which is why it goes through the connection of the same TestEnv.
        q.exec(QStringLiteral("DROP OWNED BY %1").arg(m_name));
        q.exec(QStringLiteral("DROP ROLE IF EXISTS %1").arg(m_name));
    }
    Role(const Role&) = delete;
    Role& operator=(const Role&) = delete;
    [[nodiscard]] const QString& name() const { return m_name; }
    // What a desktop of this role names in its settings.
    [[nodiscard]] QString conninfo() const {
        // When a key occurs twice libpq takes the last one, so the user appended here replaces one
        // the owner's string may already name.
        return m_env.ownerServer() + QStringLiteral(" user=") + m_name;
    }
    // Each call opens a further connection under a name of its own, counted by the list: ..._0,
    // then ..._1. The name is recorded before the attempt to open, so the destructor also clears
    // away a connection that failed.
    QSqlDatabase connect() {
        const QString c = m_name + QStringLiteral("_%1").arg(m_connections.size());
        m_connections << c;
        return OpenServerConnection(conninfo(), c);
    }

private:
    // The destructor still needs the environment's connection, so a Role must be declared after
    // its TestEnv and never outlive it.
    TestEnv& m_env;
    QString m_name;
    QStringList m_connections;
};

struct Ran {
    bool ok = false;
    QString code; // SQLSTATE
    QString error;
    // An SQL NULL is stored as an invalid QVariant, so a test can tell it from an empty string.
    // Filled only when the statement ran; code and error only when it did not.
    QList<QVariantList> rows;
};

// Sends the statement as it stands and reports a failure in the result, since a refusal is often
// what the caller expects. Mixed-case names must therefore come in double quotes: tblUser without
// them would be looked up as tbluser.
Ran RunAs(const QSqlDatabase& db, const QString& sql, const QVariantList& params = {}) {
    Ran r;
    QSqlQuery q(db);
    // A statement without parameters is executed directly and not prepared.
    if (params.isEmpty()) {
        r.ok = q.exec(sql);
    } else {
        r.ok = q.prepare(sql);
        for (const QVariant& v : params)
            q.addBindValue(v);
        // After a failed prepare nothing is executed, so the error read below is the one prepare
        // gave and not a later one that hides it.
        r.ok = r.ok && q.exec();
    }
    if (!r.ok) {
        r.code = q.lastError().nativeErrorCode();
        r.error = q.lastError().text();
        return r;
    }
    // An INSERT or UPDATE without a result set skips this loop and leaves rows empty with ok still
    // true.
    while (q.isSelect() && q.next()) {
        QVariantList row;
        for (int i = 0; i < q.record().count(); ++i)
            row << (q.isNull(i) ? QVariant() : q.value(i));
        r.rows << row;
    }
    return r;
}

// A statement run and taken back, so the next case finds the data as it was.
Ran TryAs(const QSqlDatabase& db, const QString& sql) {
    // The three statements must run on the same connection to form one transaction. The result is
    // taken before ROLLBACK, so its SQLSTATE is that of the tried statement; ROLLBACK also ends a
    // transaction that the failure has aborted.
    RunAs(db, QStringLiteral("BEGIN"));
    const Ran r = RunAs(db, sql);
    RunAs(db, QStringLiteral("ROLLBACK"));
    return r;
}

// An error, an empty result and an SQL NULL all come back as a null QVariant; only the error
// leaves a warning in the log. A case that has to tell them apart uses RunAs.
QVariant Scalar(const QSqlDatabase& db, const QString& sql, const QVariantList& params = {}) {
    const Ran r = RunAs(db, sql, params);
    if (!r.ok) qWarning("%s: %s", qPrintable(sql), qPrintable(r.error));
    return r.rows.isEmpty() ? QVariant() : r.rows.first().value(0);
}

// A token of a signed-in student on a room connection.
QString SignInAs(const QSqlDatabase& room, const QString& number, const QString& password) {
    const Ran r = RunAs(room, sql::RoomSignIn.text(true), {number, password});
    // The first column is the outcome of the sign-in: 0 for an unknown number, 1 for a wrong
    // password, 2 for success. Only the last has a token, in the second column; otherwise the
    // caller gets an empty string.
    if (!r.ok || r.rows.isEmpty() || r.rows.first().value(0).toInt() != 2) return {};
    return r.rows.first().value(1).toString();
}

struct Tool {
    int code = -1;
    QString out, err;
};

// Runs a tool to its end and collects both output channels. Waiting for the end also reads the
// channels into QProcess's buffers, so a tool that prints much does not block on a full pipe.
Tool RunTool(const QString& program, const QStringList& args, const QString& folder = {}) {
    QProcess p;
    if (!folder.isEmpty()) p.setWorkingDirectory(folder);
    p.start(program, args);
    // A tool that reads standard input gets end of file at once and cannot sit waiting for an
    // answer.
    p.closeWriteChannel();
    p.waitForFinished(120000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

Tool NewDb(const QStringList& args) {
    // The build defines QORVEL_NEWDB as a string literal with the tool's path; QStringLiteral
    // needs a literal and would not compile with a variable.
    return RunTool(QStringLiteral(QORVEL_NEWDB), args);
}

// The other student's answer to question 1, marked 5, is the witness of several cases: they try to
// change data as a role and then read that row back to see it untouched. Changing the text or the
// mark here means changing those checks.
void Fill(TestEnv& env) {
    QSqlDatabase db = env.direct();
    CreateSampleData(db, env.folder() + QStringLiteral("doc"));
    // Another student's answer, marked, and an administrator.
    env.exec(QStringLiteral("INSERT INTO 试卷Log (试卷名称, 题目类型, 题目编号, 题目分值, 类型, "
                            "学生ID, 答案, 得分) "
                            "VALUES (?, '选择题', 1, 5, '全部', ?, '别人的答案', '5')"),
             {kPaper, kOtherStudent});
    // The password is stored as a hash from the start. The user name admin is the one that
    // staffWritesTheDataItsWindowsWrite updates.
    env.exec(QStringLiteral("INSERT INTO tblUser (userID, UserName, Password, UserLevel) VALUES "
                            "(1, 'admin', ?, 1)"),
             {HashPassword(QStringLiteral("admin-pw"))});
}

} // namespace

// One database and a role of each kind for every case of the refusals.
struct Refusing {
    // The body runs after the members below are built, so the database and both roles already
    // exist when the rights are given.
    Refusing() {
        Fill(env);
        GrantRole(env.direct(), room.name(), RoleKind::ExamRoom);
        GrantRole(env.direct(), staff.name(), RoleKind::Staff);
    }
    // The order of these members matters: the roles are created through env and dropped through
    // it. Members are destroyed in reverse order, so both roles are gone before the environment
    // they need.
    TestEnv env;
    Role room{env, "room"};
    Role staff{env, "staff"};
};

// Qt Test calls init before each test and each data row. The rows of refusals share one Refusing,
// so its database and two roles are built once; this works because TryAs rolls each statement back
// and no row relies on what an earlier one did.
class TestRoles : public QObject {
    Q_OBJECT
    std::unique_ptr<Refusing> m_refusing;
private slots:
    void init() {
        // The first test after refusals lets the shared database and its roles go before it makes
        // a TestEnv of its own. Between two rows of refusals the name is the same, so they are
        // kept.
        if (QTest::currentTestFunction() != QLatin1String("refusals")) m_refusing.reset();
    }
    // When refusals is the last or the only test run, no later init drops the shared environment,
    // so it is done here.
    void cleanupTestCase() { m_refusing.reset(); }
    void refusals_data();
    void refusals();
    void examRoomSitsAPaper();
    void examRoomKeepsToItsStudent();
    void staffWritesTheDataItsWindowsWrite();
    void rightsOfEachRole();
    void programOnARoleWithoutRights();
    void grantAndRevoke();
    void grantNeedsTheCurrentVersion();
    void copyStoresClearPasswordsAsHashes();
    void failedConnectionShowsNoPassword_data();
    void failedConnectionShowsNoPassword();
    void toolsPrintNoPassword();
    void staffToolsOnEachRole_data();
    void staffToolsOnEachRole();
    void grantAndRevokeArguments_data();
    void grantAndRevokeArguments();
};

// What each kind of role is refused: every statement fails for want of a
// right (SQLSTATE 42501), or, when it may, runs (and is taken back).
void TestRoles::refusals_data() {
    // A refused statement must be valid in everything but the right to run it. A syntax error or a
    // table that does not exist has another SQLSTATE than 42501 and fails the row, so names used
    // here have to follow the schema.
    QTest::addColumn<QString>("statement");
    QTest::addColumn<bool>("roomRefused");
    QTest::addColumn<bool>("staffRefused");
    // The two flags are in the order room, staff, and true means refused: "true, false" is a
    // statement the exam room may not run and staff may.
    const auto row = [](const QString& name, const QString& sql, bool room, bool staff) {
        QTest::newRow(qPrintable(name)) << sql << room << staff;
    };
    // The standard answers and what else the exam room may not read.
    const QList<std::pair<const char*, const char*>> secrets{
        {"选择题", "答案"},
        {"填空题", "K1"},
        {"填空题", "K2"},
        {"填空题", "K3"},
        {"填空题", "K4"},
        {"填空题", "K5"},
        {"设计题", "答案"},
        {"设计题", "答案文档名"},
        {"简答题", "答案"},
        {"计算题", "答案"},
        {"计算题", "公式文档名"},
        {"教师", "教师口令"},
        {"tblUser", "Password"},
        {"tblUser", "UserName"},
        {"试卷Log", "答案"},
        {"试卷Log", "得分"},
        {"学生", "考号"},
        {"考试计时", "开始时间"},
        {"qryStudentExamLog", "学生ID"},
        // Not even the texts: only a paper's, through the functions.
        {"选择题", "题目"},
        {"试卷", "题目编号"}};
    // Each pair becomes one row, for example "read 选择题.答案" with SELECT "答案" FROM "选择题". Columns
    // are tried one at a time, since PostgreSQL can grant reading by column and a SELECT of
    // several would not show which one was refused.
    for (const auto& [table, column] : secrets)
        row(QStringLiteral("read %1.%2").arg(QString::fromUtf8(table), QString::fromUtf8(column)),
            QStringLiteral("SELECT \"%1\" FROM \"%2\"")
                .arg(QString::fromUtf8(column), QString::fromUtf8(table)),
            true, false);
    // Refused to staff as well: the sessions are a matter of the room's functions alone, which
    // write them at sign-in without the calling role having a right to the table.
    row(QStringLiteral("read the sessions"),
        QStringLiteral("SELECT token_hash FROM qorvel_room_sessions"), true, true);
    // Writes.
    row(QStringLiteral("write a mark"), QStringLiteral("UPDATE \"试卷Log\" SET \"得分\" = '100'"),
        true, false);
    // The row sets its own mark of 100. The function the exam room uses instead takes an answer
    // but no mark, so the direct INSERT has to stay closed to it.
    row(QStringLiteral("write an answer"),
        QStringLiteral("INSERT INTO \"试卷Log\" (\"试卷名称\", \"学生ID\", \"题目类型\", "
                       "\"题目编号\", \"答案\", \"得分\") "
                       "VALUES ('计算机基础期末试卷', '100120060001', '选择题', 2, 'B', '100')"),
        true, false);
    row(QStringLiteral("delete answers"), QStringLiteral("DELETE FROM \"试卷Log\""), true, false);
    row(QStringLiteral("set a password"),
        QStringLiteral("UPDATE \"tblUser\" SET \"Password\" = 'x'"), true, false);
    row(QStringLiteral("set a teacher's password"),
        QStringLiteral("UPDATE \"教师\" SET \"教师口令\" = 'x'"), true, false);
    row(QStringLiteral("move an exam start"),
        QStringLiteral("UPDATE \"考试计时\" SET \"开始时间\" = 0"), true, false);
    row(QStringLiteral("record an exam start"),
        QStringLiteral("INSERT INTO \"考试计时\" (\"试卷名称\", \"学生ID\", \"开始时间\") VALUES "
                       "('x', 'y', 1)"),
        true, false);
    row(QStringLiteral("add a question"),
        QStringLiteral("INSERT INTO \"选择题\" (\"题目\") VALUES ('x')"), true, false);
    row(QStringLiteral("delete a paper"), QStringLiteral("DELETE FROM \"试卷\""), true, false);
    // A role that could add a row here could make itself a session for any student without a
    // password, so neither kind may.
    row(QStringLiteral("forge a session"),
        QStringLiteral(
            "INSERT INTO qorvel_room_sessions (token_hash, student) VALUES ('x', '100120060001')"),
        true, true);
    // TRUNCATE is a right of its own in PostgreSQL. Staff may delete answers, as the row above
    // shows, and is still refused this.
    row(QStringLiteral("empty a table"), QStringLiteral("TRUNCATE \"试卷Log\""), true, true);
    // pg_get_serial_sequence reads its first argument as an identifier, hence the inner double
    // quotes, and its second as a plain name, so ID keeps its capitals without them. PostgreSQL
    // does not undo setval on ROLLBACK: after the staff run the counter stays at 1000, and no
    // later row depends on the next ID.
    row(QStringLiteral("move a counter"),
        QStringLiteral("SELECT setval(pg_get_serial_sequence('\"选择题\"', 'ID'), 1000)"), true,
        false);
    // The functions' helpers, and the exam room's functions for a staff desktop.
    row(QStringLiteral("a session's student"), QStringLiteral("SELECT qorvel_room_student('x')"),
        true, true);
    // This helper takes no token and no paper, so a role that could call it directly could read
    // any question by its number. Even the exam room is refused it and gets texts through the
    // functions that check the session.
    row(QStringLiteral("a question's text"),
        QStringLiteral("SELECT qorvel_room_question_text('选择题', 1)"), true, true);
    row(QStringLiteral("sign a student in"),
        QStringLiteral("SELECT * FROM qorvel_room_sign_in('100120060001', '20060001')"), false,
        true);
    // For the room role the call runs although 'x' is no session: the function answers that
    // nothing was stored and raises no error, so the row expects success.
    row(QStringLiteral("store an answer"),
        QStringLiteral(
            "SELECT qorvel_room_store_answer('x', '计算机基础期末试卷', '选择题', 1, 'A')"),
        false, true);
    // The schema, for both.
    for (const char* ddl :
         {"CREATE TABLE qorvel_extra (a integer)", "CREATE VIEW qorvel_extra AS SELECT 1 AS a",
          "ALTER TABLE \"试卷Log\" ADD COLUMN extra integer",
          "ALTER TABLE \"试卷Log\" DROP COLUMN \"得分\"", "DROP TABLE \"试卷Log\"",
          "DROP VIEW \"qryExam\"", "CREATE INDEX ON \"试卷Log\" (\"得分\")",
          "CREATE FUNCTION qorvel_extra() RETURNS integer LANGUAGE sql AS 'SELECT 1'",
          "CREATE OR REPLACE FUNCTION qorvel_room_student(p_token text) RETURNS text LANGUAGE sql "
          "AS "
          "'SELECT ''100120060001''::text'",
          "DROP FUNCTION qorvel_room_sign_in(text, text)",
          "ALTER FUNCTION qorvel_room_store_answer(text, text, text, bigint, text) SECURITY "
          "INVOKER",
          "CREATE TRIGGER qorvel_extra AFTER INSERT ON \"试卷Log\" FOR EACH ROW EXECUTE FUNCTION "
          "qorvel_keep_counter('x')",
          "ALTER TABLE \"试卷Log\" DISABLE TRIGGER ALL", "CREATE SCHEMA qorvel_extra"})
        row(QStringLiteral("schema: ") + QString::fromUtf8(ddl).section(QLatin1Char(' '), 0, 3),
            QString::fromUtf8(ddl), true, true);
}

// Tries one statement on a fresh connection of each role. A refusal counts only with SQLSTATE
// 42501, so a statement that fails for another reason is reported with its code and text; one that
// should be refused but runs is reported as "ran".
void TestRoles::refusals() {
    // Roles and grants exist only on a PostgreSQL server, so without one the case is skipped
    // rather than failed. The cases below that need the server begin the same way.
    if (!TestEnv::serverMode()) QSKIP("needs the test server");
    QFETCH(QString, statement);
    QFETCH(bool, roomRefused);
    QFETCH(bool, staffRefused);
    // Built by the first row that gets past the skip, so a run without the server never tries to
    // create roles.
    if (!m_refusing) m_refusing = std::make_unique<Refusing>();
    TestEnv& env = m_refusing->env;
    Role& room = m_refusing->room;
    Role& staff = m_refusing->staff;
    const std::pair<Role*, bool> cases[] = {{&room, roomRefused}, {&staff, staffRefused}};
    for (const auto& [role, refused] : cases) {
        const Ran r = TryAs(role->connect(), statement);
        const QString who = role == &room ? QStringLiteral("room") : QStringLiteral("staff");
        if (refused)
            QVERIFY2(
                !r.ok && r.code == QLatin1String("42501"),
                qPrintable(who + QStringLiteral(": ") +
                           (r.ok ? QStringLiteral("ran") : r.code + QLatin1Char(' ') + r.error)));
        else
            QVERIFY2(r.ok, qPrintable(who + QStringLiteral(": ") + r.error));
    }
    // Nothing was changed by any of them.
    QCOMPARE(env.scalar(QStringLiteral("SELECT 得分 FROM 试卷Log WHERE 学生ID=?"), {kOtherStudent})
                 .toString(),
             QStringLiteral("5"));
}

// The exam room's functions, as the program's windows call them: sign-in,
// the list, a paper's kinds, questions and question, the clock, the answers.
void TestRoles::examRoomSitsAPaper() {
    if (!TestEnv::serverMode()) QSKIP("needs the test server");
    TestEnv env;
    Fill(env);
    Role room(env, "room");
    GrantRole(env.direct(), room.name(), RoleKind::ExamRoom);
    QSqlDatabase db = room.connect();
    const QString signIn = sql::RoomSignIn.text(true);
    // The unknown number gives a row with outcome 0, not an empty result; toInt() would turn a
    // missing row into 0 too.
    QCOMPARE(RunAs(db, signIn, {QStringLiteral("999999999999"), QStringLiteral("99999999")})
                 .rows.value(0)
                 .value(0)
                 .toInt(),
             0);
    // The password tried is the other student's, a real one but not that of this number, so the
    // outcome is 1.
    QCOMPARE(
        RunAs(db, signIn, {kStudent, QStringLiteral("20060002")}).rows.value(0).value(0).toInt(),
        1);
    // A wrong password must not hand out a token next to its outcome.
    QVERIFY(
        RunAs(db, signIn, {kStudent, QStringLiteral("20060002")}).rows.value(0).value(1).isNull());
    const Ran in = RunAs(db, signIn, {kStudent, QStringLiteral("20060001")});
    QVERIFY2(in.ok, qPrintable(in.error));
    QCOMPARE(in.rows.value(0).value(0).toInt(), 2);
    QCOMPARE(in.rows.value(0).value(2).toString(), kStudent);
    const QString token = in.rows.value(0).value(1).toString();
    // The token is what opens the session afterwards, so it must be too long to guess; 32
    // characters is the least accepted here.
    QVERIFY(token.size() >= 32);
    // The server keeps the token's hash, not the token.
    QCOMPARE(
        env.scalar(QStringLiteral("SELECT count(*) FROM qorvel_room_sessions WHERE token_hash = ?"),
                   {token})
            .toInt(),
        0);
    // Exactly one row: the two failed attempts for this student above left no session behind.
    QCOMPARE(
        env.scalar(QStringLiteral("SELECT count(*) FROM qorvel_room_sessions WHERE student = ?"),
                   {kStudent})
            .toInt(),
        1);

    // The student's list: the paper for everybody, not 软件工程's.
    QCOMPARE(RunAs(db, sql::RoomPapers.text(true), {token}).rows,
             (QList<QVariantList>{{kPaper, QStringLiteral("全部")}}));
    // The kinds and questions as the owner's statements give them.
    QStringList kinds;
    for (const QVariantList& r : RunAs(db, sql::RoomPaperKinds.text(true), {token, kPaper}).rows)
        kinds << r.value(1).toString();
    QStringList wanted;
    for (const QVariantList& r : env.rows(sql::PaperKinds, {kPaper}))
        wanted << r.value(1).toString();
    // The lists are compared in order, so the function has to give the kinds in the same sequence
    // as the owner's statement, not merely the same set.
    QCOMPARE(kinds, wanted);
    const Ran questions =
        RunAs(db, sql::RoomPaperQuestions.text(true), {token, kPaper, QStringLiteral("选择题")});
    // The sample paper holds four questions of this kind, and the first has ID 1. Each row gives
    // the ID and then the text.
    QCOMPARE(questions.rows.size(), 4);
    QCOMPARE(questions.rows.value(0).value(0).toLongLong(), 1);
    QCOMPARE(questions.rows.value(0).value(1).toString(),
             env.scalar(QStringLiteral("SELECT 题目 FROM 选择题 WHERE ID = 1")).toString());
    // A choice with its options, and not one column more than the window shows.
    const Ran choice =
        RunAs(db, sql::RoomQuestion.text(true), {token, kPaper, QStringLiteral("选择题"), 1});
    QVERIFY2(choice.ok, qPrintable(choice.error));
    const QList<QVariantList> owner =
        env.rows(QStringLiteral("SELECT 题目, A, B, C, D FROM 选择题 WHERE ID = 1"));
    // The function's columns are the kind, the text, the options A to D and the document name.
    // Taking five from position 1 leaves the text and the four options, the same as the owner's
    // SELECT.
    QCOMPARE(choice.rows.value(0).mid(1, 5), owner.value(0));
    QCOMPARE(choice.rows.value(0).value(0).toString(), QStringLiteral("选择题"));
    // The last column is the question's document, which a multiple-choice question does not have;
    // the design question below does.
    QVERIFY(choice.rows.value(0).value(6).isNull());
    {
        // RunAs keeps values but no column names, so the query is run once more by hand to compare
        // the names. A standard answer added to the function's result would show up here as an
        // extra column.
        QSqlQuery q(db);
        QVERIFY(q.prepare(sql::RoomQuestion.text(true)));
        for (const QVariant& v : QVariantList{token, kPaper, QStringLiteral("选择题"), 1})
            q.addBindValue(v);
        QVERIFY(q.exec());
        QStringList columns;
        for (int i = 0; i < q.record().count(); ++i)
            columns << q.record().fieldName(i);
        QCOMPARE(columns, (QStringList{"题目类型", "题目", "A", "B", "C", "D", "题目文档名"}));
    }
    const Ran design =
        RunAs(db, sql::RoomQuestion.text(true), {token, kPaper, QStringLiteral("设计题"), 4});
    QCOMPARE(design.rows.value(0).value(6).toString(),
             env.scalar(QStringLiteral("SELECT 题目文档名 FROM 设计题 WHERE ID = 4")).toString());

    // The clock: the first start is kept.
    QCOMPARE(Scalar(db, sql::RoomExamStart.text(true), {token, kPaper, 1000}).toLongLong(), 1000);
    // A desktop that starts again sends a later time, here 2000, and gets back the stored 1000, so
    // a restart wins the student no extra time.
    QCOMPARE(Scalar(db, sql::RoomExamStart.text(true), {token, kPaper, 2000}).toLongLong(), 1000);
    // The call passed a token and no student number; the server took the student from the session.
    QCOMPARE(env.scalar(QStringLiteral("SELECT 学生ID FROM 考试计时 WHERE 试卷名称 = ?"), {kPaper})
                 .toString(),
             kStudent);

    // An answer, stored with the paper's points and category; the mark a
    // teacher gives stays when it is stored again.
    QVERIFY(Scalar(db, sql::RoomStoreAnswer.text(true),
                   {token, kPaper, QStringLiteral("选择题"), 2, QStringLiteral("B")})
                .toBool());
    // The call gave neither points nor category, so the 5 and 全部 were filled in from the paper on
    // the server. The mark is still NULL until somebody marks the answer.
    QCOMPARE(env.rows(QStringLiteral("SELECT 学生ID, 题目分值, 类型, 答案, 得分 FROM 试卷Log WHERE "
                                     "学生ID=? AND 题目编号=2"),
                      {kStudent}),
             (QList<QVariantList>{
                 {kStudent, 5, QStringLiteral("全部"), QStringLiteral("B"), QVariant()}}));
    // The mark is set through the owner's connection, as a teacher's would be, because the room
    // role cannot write it.
    env.exec(QStringLiteral("UPDATE 试卷Log SET 得分='3' WHERE 学生ID=? AND 题目编号=2"),
             {kStudent});
    // Storing again replaces B by C in the same row: the check after it expects a single row with
    // the new answer and the mark 3 unchanged.
    QVERIFY(Scalar(db, sql::RoomStoreAnswer.text(true),
                   {token, kPaper, QStringLiteral("选择题"), 2, QStringLiteral("C")})
                .toBool());
    QCOMPARE(
        env.rows(QStringLiteral("SELECT 答案, 得分 FROM 试卷Log WHERE 学生ID=? AND 题目编号=2"),
                 {kStudent}),
        (QList<QVariantList>{{QStringLiteral("C"), QStringLiteral("3")}}));
    // The student's own record, without its mark.
    QCOMPARE(
        RunAs(db, sql::RoomAnswer.text(true), {token, kPaper, QStringLiteral("选择题"), 2}).rows,
        (QList<QVariantList>{{QStringLiteral("C"), 5, QStringLiteral("全部")}}));
}

// A session works for its own student only, on the papers that student may
// sit and the questions those papers hold; without a live session nothing.
void TestRoles::examRoomKeepsToItsStudent() {
    if (!TestEnv::serverMode()) QSKIP("needs the test server");
    TestEnv env;
    Fill(env);
    Role room(env, "room");
    GrantRole(env.direct(), room.name(), RoleKind::ExamRoom);
    QSqlDatabase db = room.connect();
    const QString token = SignInAs(db, kStudent, QStringLiteral("20060001"));
    QVERIFY(!token.isEmpty());
    const QString store = sql::RoomStoreAnswer.text(true);
    // Another student's record of this paper is not this student's.
    QVERIFY(RunAs(db, sql::RoomAnswer.text(true), {token, kPaper, QStringLiteral("选择题"), 1})
                .rows.isEmpty());
    // Both students now have an answer to question 1 of the same paper. The check that follows
    // shows that the store went to this student's own row and did not overwrite the other's.
    QVERIFY(Scalar(db, store, {token, kPaper, QStringLiteral("选择题"), 1, QStringLiteral("A")})
                .toBool());
    QCOMPARE(
        env.rows(QStringLiteral("SELECT 答案, 得分 FROM 试卷Log WHERE 学生ID=?"), {kOtherStudent}),
        (QList<QVariantList>{{QStringLiteral("别人的答案"), QStringLiteral("5")}}));
    // A paper of another category, a question the paper does not hold.
    QVERIFY(RunAs(db, sql::RoomPaperKinds.text(true), {token, kOtherPaper}).rows.isEmpty());
    QVERIFY(RunAs(db, sql::RoomPaperQuestions.text(true),
                  {token, kOtherPaper, QStringLiteral("选择题")})
                .rows.isEmpty());
    // Question 7 belongs to the other paper, as the store by the 软件工程 student further down
    // confirms. It is refused here for the paper's category and not for a wrong number.
    QVERIFY(
        RunAs(db, sql::RoomQuestion.text(true), {token, kOtherPaper, QStringLiteral("选择题"), 7})
            .rows.isEmpty());
    QVERIFY(Scalar(db, sql::RoomExamStart.text(true), {token, kOtherPaper, 1}).isNull());
    QVERIFY(
        !Scalar(db, store, {token, kOtherPaper, QStringLiteral("选择题"), 7, QStringLiteral("A")})
             .toBool());
    // Here the paper is allowed but does not hold question 7, so this tests the second condition
    // on its own.
    QVERIFY(!Scalar(db, store, {token, kPaper, QStringLiteral("选择题"), 7, QStringLiteral("A")})
                 .toBool());
    const Ran notHeld =
        RunAs(db, sql::RoomQuestion.text(true), {token, kPaper, QStringLiteral("选择题"), 7});
    // For a question the paper does not hold the function still gives one row, so the size is
    // checked as well as the empty text and option. A caller has to look at the text and not at
    // the number of rows.
    QCOMPARE(notHeld.rows.size(), 1);
    QVERIFY(notHeld.rows.value(0).value(1).isNull() && notHeld.rows.value(0).value(2).isNull());
    // The 软件工程 student may sit it.
    const QString other = SignInAs(db, kOtherStudent, QStringLiteral("20060002"));
    // Two papers: the one for everybody and the one of this student's category. The first
    // student's list held just the one.
    QCOMPARE(RunAs(db, sql::RoomPapers.text(true), {other}).rows.size(), 2);
    QVERIFY(
        Scalar(db, store, {other, kOtherPaper, QStringLiteral("选择题"), 7, QStringLiteral("A")})
            .toBool());
    // A token nobody was given, or one a day old.
    for (const QString& bad : {QStringLiteral("x"), token + QLatin1Char('0'), QString()}) {
        // The bad tokens are a made-up one, the real one with a character more, and a null string.
        // None may be an error for the program; each gives an empty list.
        QVERIFY(RunAs(db, sql::RoomPapers.text(true), {bad}).rows.isEmpty());
        QVERIFY(!Scalar(db, store, {bad, kPaper, QStringLiteral("选择题"), 3, QStringLiteral("A")})
                     .toBool());
    }
    // A session lasts a day, so setting its start back 25 hours ends it without waiting. The token
    // is the one that worked above, so the age is the only thing that changed.
    env.exec(QStringLiteral("UPDATE qorvel_room_sessions SET signed_in = now() - interval '25 "
                            "hours' WHERE student = ?"),
             {kStudent});
    QVERIFY(RunAs(db, sql::RoomPapers.text(true), {token}).rows.isEmpty());
    QVERIFY(!Scalar(db, store, {token, kPaper, QStringLiteral("选择题"), 3, QStringLiteral("A")})
                 .toBool());
    QVERIFY(Scalar(db, sql::RoomExamStart.text(true), {token, kPaper, 1}).isNull());
    // Counted through the owner's connection: none of the refused stores for question 3 left a
    // row, whatever the function answered.
    QCOMPARE(
        env.scalar(QStringLiteral("SELECT count(*) FROM 试卷Log WHERE 学生ID=? AND 题目编号=3"),
                   {kStudent})
            .toInt(),
        0);
    // A new sign-in clears what is over.
    QVERIFY(!SignInAs(db, kStudent, QStringLiteral("20060001")).isEmpty());
    // The session set back to 25 hours is removed by the new sign-in itself, so old rows do not
    // pile up and no separate clean-up is needed.
    QCOMPARE(env.scalar(QStringLiteral("SELECT count(*) FROM qorvel_room_sessions WHERE signed_in "
                                       "< now() - interval '1 day'"))
                 .toInt(),
             0);
    // A caller's own objects named as ours change nothing the functions do
    // (their search path is their schema, pg_temp last).
    QVERIFY(RunAs(db, QStringLiteral("CREATE TEMP TABLE qorvel_room_sessions (token_hash text, "
                                     "student text, signed_in timestamptz)"))
                .ok);
    // PostgreSQL looks in pg_temp first unless the search path places it elsewhere, so a function
    // without a fixed path would read this table and find a live session for the token 'forged'.
    // The hash must be made the way the functions make theirs, or this case would pass without
    // testing anything.
    QVERIFY(RunAs(db,
                  QStringLiteral("INSERT INTO pg_temp.qorvel_room_sessions VALUES "
                                 "(encode(sha256(convert_to('forged', 'UTF8')), 'hex'), ?, now())"),
                  {kOtherStudent})
                .ok);
    QVERIFY(!Scalar(db, store,
                    {QStringLiteral("forged"), kPaper, QStringLiteral("选择题"), 3,
                     QStringLiteral("A")})
                 .toBool());
}

// The staff role through the program's own statements: what a window that
// writes writes, an auto-number given by hand included.
void TestRoles::staffWritesTheDataItsWindowsWrite() {
    if (!TestEnv::serverMode()) QSKIP("needs the test server");
    TestEnv env;
    Fill(env);
    Role staff(env, "staff");
    GrantRole(env.direct(), staff.name(), RoleKind::Staff);
    QSqlDatabase db = staff.connect();
    // The statements run one after another on a single connection and are not rolled back, because
    // later ones build on earlier ones: ID 500 is given by hand first and the next question must
    // then get 501 from the counter.
    for (const char* sql :
         {"UPDATE \"试卷Log\" SET \"得分\" = '4' WHERE \"学生ID\" = '100120060002'",
          "UPDATE \"tblUser\" SET \"Password\" = 'h' WHERE \"UserName\" = 'admin'",
          "INSERT INTO \"选择题\" (\"ID\", \"题目\") VALUES (500, '新题')",
          "INSERT INTO \"选择题\" (\"题目\") VALUES ('下一题')",
          "INSERT INTO \"学生\" (\"考号\") VALUES ('100120069999')",
          "DELETE FROM \"试卷\" WHERE \"试卷名称\" = '软件工程单元测验'",
          "SELECT \"试卷名称\", \"学生ID\" FROM \"qryStudentExamLog\"",
          "SELECT version FROM qorvel_version"}) {
        const Ran r = RunAs(db, QString::fromUtf8(sql));
        QVERIFY2(r.ok, qPrintable(QString::fromUtf8(sql) + QStringLiteral(": ") + r.error));
    }
    // The counter moved past the number given by hand.
    QCOMPARE(env.scalar(QStringLiteral("SELECT ID FROM 选择题 WHERE 题目 = '下一题'")).toInt(),
             501);
}

void TestRoles::rightsOfEachRole() {
    if (!TestEnv::serverMode()) QSKIP("needs the test server");
    TestEnv env;
    Role room(env, "room"), staff(env, "staff"), none(env, "none");
    GrantRole(env.direct(), room.name(), RoleKind::ExamRoom);
    GrantRole(env.direct(), staff.name(), RoleKind::Staff);
    // Staff and the tables' owner both count as Full: the program asks whether it may do its work
    // on the data, not whether it could change the schema. The role without a grant gives None.
    QCOMPARE(RightsOf(env.direct()), DatabaseRights::Full);
    QCOMPARE(RightsOf(staff.connect()), DatabaseRights::Full);
    QCOMPARE(RightsOf(room.connect()), DatabaseRights::ExamRoom);
    QCOMPARE(RightsOf(none.connect()), DatabaseRights::None);
    // The program's database object says what its role may do.
    for (const auto& [role, examsOnly] : {std::pair<Role*, bool>{&room, true}, {&staff, false}}) {
        // The program keeps one database object and its connection, so it is dropped before the
        // server is named anew; otherwise CurrentDb() would still answer for the role before.
        clsCurrentDb::reset();
        SetDatabaseServerForTesting(role->conninfo());
        QVERIFY(CurrentDb().isOpen());
        QCOMPARE(CurrentDb().examsOnly(), examsOnly);
    }
    clsCurrentDb::reset();
    // The test's own server is put back, so what runs later in this process does not connect as a
    // role that is about to be dropped.
    SetDatabaseServerForTesting(env.server());
    QVERIFY(!CurrentDb().examsOnly());
}

void TestRoles::programOnARoleWithoutRights() {
    if (!TestEnv::serverMode()) QSKIP("needs the test server");
    TestEnv env;
    Role none(env, "none");
    // It sees the tables, as any role sees those of the public schema.
    env.exec(
        QStringLiteral("GRANT USAGE ON SCHEMA %1 TO %2")
            .arg(env.scalar(QStringLiteral("SELECT current_schema()")).toString(), none.name()));
    clsCurrentDb::reset();
    // The password is added only so that there is something to hide: the message must show the
    // connection string with *** in its place.
    SetDatabaseServerForTesting(none.conninfo() + QStringLiteral(" password=") + kSecret);
    clsCurrentDb::instance();
    // The environment's desk records the message boxes and the program's end instead of showing
    // and doing them. Exactly one message is expected, followed by the end of the program.
    QVERIFY(env.desk.ended);
    QCOMPARE(env.desk.messages.size(), 1);
    const QString shown = env.desk.messages.first().prompt;
    QVERIFY2(shown.contains(QStringLiteral("数据库角色没有使用本系统的权限")), qPrintable(shown));
    QVERIFY2(shown.contains(QStringLiteral("--grant")), qPrintable(shown));
    QVERIFY2(!shown.contains(kSecret) && shown.contains(QStringLiteral("password=***")),
             qPrintable(shown));
    QVERIFY(!CurrentDb().isOpen());
    clsCurrentDb::reset();
}

void TestRoles::grantAndRevoke() {
    if (!TestEnv::serverMode()) QSKIP("needs the test server");
    TestEnv env;
    Fill(env);
    Role role(env, "both");
    const QString server = env.ownerServer();
    // Two probes tell the kinds apart: reading marks works for staff alone, signing a student in
    // for the exam room alone.
    const QString check = QStringLiteral("SELECT \"得分\" FROM \"试卷Log\"");
    const QString signIn =
        QStringLiteral("SELECT * FROM qorvel_room_sign_in('100120060001', '20060001')");
    // Room, twice: the same rights.
    for (int i = 0; i < 2; ++i) {
        // The second pass repeats the grant on a role that already has it, which must succeed and
        // leave the same rights.
        const Tool t = NewDb({QStringLiteral("--server"), server, QStringLiteral("--grant"),
                              role.name(), QStringLiteral("room")});
        QVERIFY2(t.code == 0, qPrintable(t.err));
        QVERIFY2(t.out.contains(QStringLiteral("考场电脑的权限")), qPrintable(t.out));
        QVERIFY(!RunAs(role.connect(), check).ok);
        QVERIFY(RunAs(role.connect(), signIn).ok);
    }
    // Staff instead: the room's functions go.
    Tool t = NewDb({QStringLiteral("--server"), server, QStringLiteral("--grant"), role.name(),
                    QStringLiteral("staff")});
    QVERIFY2(t.code == 0 && t.out.contains(QStringLiteral("教师和教务电脑的权限")),
             qPrintable(t.out + t.err));
    // Checked on a new connection. The sign-in is refused right after, which shows that a grant
    // replaces the role's earlier kind and does not add to it.
    QVERIFY(RunAs(role.connect(), check).ok);
    QCOMPARE(RunAs(role.connect(), signIn).code, QStringLiteral("42501"));
    // And back to room: the tables go.
    t = NewDb({QStringLiteral("--server"), server, QStringLiteral("--grant"), role.name(),
               QStringLiteral("room")});
    QCOMPARE(t.code, 0);
    QCOMPARE(RunAs(role.connect(), check).code, QStringLiteral("42501"));
    // Revoked: nothing of ours, not even the schema.
    t = NewDb({QStringLiteral("--server"), server, QStringLiteral("--revoke"), role.name()});
    QVERIFY2(t.code == 0 && t.out.contains(QStringLiteral("不再有")), qPrintable(t.out + t.err));
    QCOMPARE(RightsOf(role.connect()), DatabaseRights::None);
    // No SQLSTATE is compared here. PostgreSQL passes over a schema in the search path that the
    // role has no USAGE on, so the error may be that the function does not exist and not 42501.
    QVERIFY(!RunAs(role.connect(), signIn).ok);
    QVERIFY(!RunAs(role.connect(), QStringLiteral("SELECT \"试卷名称\" FROM \"试卷\"")).ok);

    // Refused: another kind, a role that is not there, one no right holds
    // back, and a role that does not own the tables granting.
    t = NewDb({QStringLiteral("--server"), server, QStringLiteral("--grant"), role.name(),
               QStringLiteral("admin")});
    QCOMPARE(t.code, 1);
    QVERIFY(t.err.contains(QStringLiteral("room")) && t.err.contains(QStringLiteral("用法见")));
    t = NewDb({QStringLiteral("--server"), server, QStringLiteral("--grant"),
               QStringLiteral("qorvel_nobody"), QStringLiteral("room")});
    QCOMPARE(t.code, 1);
    QVERIFY2(t.err.contains(QStringLiteral("没有数据库角色 qorvel_nobody")), qPrintable(t.err));
    // A superuser passes every rights check, so a grant could hold nothing back and the tool
    // refuses it. The test server must have a superuser named postgres for this and the next case.
    t = NewDb({QStringLiteral("--server"), server, QStringLiteral("--grant"),
               QStringLiteral("postgres"), QStringLiteral("staff")});
    QCOMPARE(t.code, 1);
    QVERIFY2(t.err.contains(QStringLiteral("超级用户")), qPrintable(t.err));
    Role member(env, "member");
    // Membership hands on what postgres may do, so a room grant would not limit this role either.
    // It is taken back below, since the same role is then given plain staff rights.
    env.exec(QStringLiteral("GRANT postgres TO %1").arg(member.name()));
    t = NewDb({QStringLiteral("--server"), server, QStringLiteral("--grant"), member.name(),
               QStringLiteral("room")});
    QVERIFY2(t.code == 1 && t.err.contains(QStringLiteral("所有者或其成员")), qPrintable(t.err));
    env.exec(QStringLiteral("REVOKE postgres FROM %1").arg(member.name()));
    GrantRole(env.direct(), member.name(), RoleKind::Staff);
    // The role connects as itself: staff rights on the tables do not allow it to pass rights on to
    // others.
    t = NewDb({QStringLiteral("--server"), member.conninfo(), QStringLiteral("--grant"),
               role.name(), QStringLiteral("staff")});
    QVERIFY2(t.code == 1 && t.err.contains(QStringLiteral("只有数据库的所有者")),
             qPrintable(t.err));
    // A name is a name, whatever it holds.
    t = NewDb({QStringLiteral("--server"), server, QStringLiteral("--grant"),
               role.name() + QStringLiteral("\"; DROP TABLE \"试卷Log"), QStringLiteral("room")});
    // The whole text is looked up as one role name and not found, so nothing of it runs as SQL;
    // the count after it shows that the table and its rows are still there.
    QCOMPARE(t.code, 1);
    QVERIFY(env.scalar(QStringLiteral("SELECT count(*) FROM 试卷Log")).toInt() > 0);
    // On a file there are no roles.
    QVERIFY_THROWS_EXCEPTION(DbError, GrantRole(QSqlDatabase(), role.name(), RoleKind::Staff));
}

// A database of version 2 has no exam-room functions: --upgrade makes them,
// and only then can a role be given their rights.
void TestRoles::grantNeedsTheCurrentVersion() {
    if (!TestEnv::serverMode()) QSKIP("needs the test server");
    TestEnv env;
    Fill(env);
    // Without the functions and with the number set back to 2, the database looks to the tool like
    // one made at that version.
    schema::DropExamRoomObjects(env.direct());
    env.exec(QStringLiteral("UPDATE qorvel_version SET version = 2"));
    Role room(env, "room");
    Tool t = NewDb({QStringLiteral("--server"), env.ownerServer(), QStringLiteral("--grant"),
                    room.name(), QStringLiteral("room")});
    QVERIFY2(t.code == 1 && t.err.contains(QStringLiteral("--upgrade")), qPrintable(t.err));
    t = NewDb(
        {QStringLiteral("--server"), env.ownerServer(), QStringLiteral("--revoke"), room.name()});
    // Revoking asks for the upgrade too, because it names the same functions that are not there
    // yet.
    QVERIFY2(t.code == 1 && t.err.contains(QStringLiteral("--upgrade")), qPrintable(t.err));
    t = NewDb({QStringLiteral("--server"), env.ownerServer(), QStringLiteral("--upgrade")});
    QVERIFY2(t.code == 0, qPrintable(t.err));
    QVERIFY2(t.out.contains(QStringLiteral("数据库版本 2 → 3")) &&
                 t.out.contains(QStringLiteral("qorvel_room_")),
             qPrintable(t.out));
    t = NewDb({QStringLiteral("--server"), env.ownerServer(), QStringLiteral("--grant"),
               room.name(), QStringLiteral("room")});
    QVERIFY2(t.code == 0, qPrintable(t.err));
    QVERIFY(!SignInAs(room.connect(), kStudent, QStringLiteral("20060001")).isEmpty());
    // Made by the upgrade as by a new database: nobody else may run them.
    QCOMPARE(
        env.scalar(QStringLiteral("SELECT count(*) FROM pg_proc WHERE proname LIKE 'qorvel_room_%' "
                                  "AND has_function_privilege('public', oid, 'EXECUTE')"))
            .toInt(),
        0);
}

// --from: a password the file still keeps in the clear enters the server as
// its hash, as the program would store it at the next sign-in.
void TestRoles::copyStoresClearPasswordsAsHashes() {
    if (!TestEnv::serverMode()) QSKIP("needs the test server");
    TestEnv env;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Data.mdb"));
    // This one enters the file already hashed and must arrive on the server character for
    // character; hashing it again would lock its owner out.
    const QString hashed = HashPassword(QStringLiteral("li2026"));
    {
        // The connection and its query live in a block of their own, so both handles are gone when
        // the connection's name is removed after it.
        QSqlDatabase file = OpenSqliteConnection(path, QStringLiteral("clear-file"));
        CreateSchema(file);
        QSqlQuery q(file);
        // Three cases at once: a password in the clear, an empty one and NULL. The copy must keep
        // the last two as they are and not store a hash of nothing.
        QVERIFY(q.exec(
            QStringLiteral("INSERT INTO 教师 (教师名称, 教师口令) VALUES ('王老师', 'wang2026'), "
                           "('张老师', ''), ('赵老师', NULL)")));
        QVERIFY(q.prepare(
            QStringLiteral("INSERT INTO 教师 (教师名称, 教师口令) VALUES ('李老师', ?)")));
        q.addBindValue(hashed);
        QVERIFY(q.exec());
        QVERIFY(q.exec(QStringLiteral("INSERT INTO tblUser (userID, UserName, Password, UserLevel) "
                                      "VALUES (1, 'admin', 'admin-pw', 1)")));
        file.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("clear-file"));
    // An empty schema of its own on the server.
    const QString schema = QStringLiteral("h%1").arg(QCoreApplication::applicationPid());
    // The schema is named after the process id, so one left by an earlier run under the same id is
    // removed first.
    env.exec(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(schema));
    env.exec(QStringLiteral("CREATE SCHEMA %1").arg(schema));
    // The search path in the connection string makes the tool create and fill its tables in this
    // schema, apart from those the TestEnv uses.
    const QString target =
        BaseServer() + QStringLiteral(" options='-c search_path=%1'").arg(schema);
    const Tool t = NewDb({QStringLiteral("--server"), target, QStringLiteral("--from"), path});
    QVERIFY2(t.code == 0, qPrintable(t.err));
    // One row in each table: of the four teachers just one had a password in the clear, and the
    // administrator is the other. Rows with a hash, an empty password or NULL are not counted.
    QVERIFY2(t.out.contains(QStringLiteral("明文保存的密码改存为散列值: 教师 1 行, tblUser 1 行")),
             qPrintable(t.out));
    QVERIFY(!t.out.contains(QStringLiteral("wang2026")) &&
            !t.out.contains(QStringLiteral("admin-pw")));
    QSqlDatabase server = OpenServerConnection(target, QStringLiteral("clear-server"));
    const auto stored = [&](const QString& sql) { return Scalar(server, sql); };
    const QString wang =
        stored(QStringLiteral("SELECT \"教师口令\" FROM \"教师\" WHERE \"教师名称\" = '王老师'"))
            .toString();
    QVERIFY2(IsPasswordHash(wang), qPrintable(wang));
    QVERIFY(VerifyPassword(wang, QStringLiteral("wang2026")).ok);
    // The hash is already of the kind the program stores now, so the next sign-in has no reason to
    // write it again.
    QVERIFY(!VerifyPassword(wang, QStringLiteral("wang2026")).needsRehash);
    QCOMPARE(
        stored(QStringLiteral("SELECT \"教师口令\" FROM \"教师\" WHERE \"教师名称\" = '李老师'"))
            .toString(),
        hashed);
    QCOMPARE(
        stored(QStringLiteral("SELECT \"教师口令\" FROM \"教师\" WHERE \"教师名称\" = '张老师'")),
        QVariant(QString()));
    QVERIFY(
        stored(QStringLiteral("SELECT \"教师口令\" FROM \"教师\" WHERE \"教师名称\" = '赵老师'"))
            .isNull());
    const QString admin = stored(QStringLiteral("SELECT \"Password\" FROM \"tblUser\"")).toString();
    QVERIFY(VerifyPassword(admin, QStringLiteral("admin-pw")).ok && IsPasswordHash(admin));
    server.close();
    // The variable still holds the connection and lives to the end of the function, so it is
    // emptied before removeDatabase; otherwise Qt warns that the connection is in use.
    server = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("clear-server"));
    env.exec(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(schema));
}

void TestRoles::failedConnectionShowsNoPassword_data() {
    QTest::addColumn<QString>("conninfo");
    // The rows cover the places libpq accepts a password: a plain key, a quoted value with spaces,
    // the user part of a URI and its query. A host beginning with a slash is a socket directory,
    // and as this one does not exist the attempt fails without any network.
    QTest::newRow("key") << "host=/nonexistent/qorvel port=1 dbname=nothing password=" + kSecret;
    // The value runs to the closing quote, past the space: the whole of it has to be masked and
    // not just its first word.
    QTest::newRow("quoted") << "password = '" + kSecret + " x' host=/nonexistent/qorvel port=1";
    QTest::newRow("uri") << "postgresql://qorvel:" + kSecret +
                                "@/nothing?host=/nonexistent/qorvel&port=1";
    QTest::newRow("uri query")
        << "postgresql:///nothing?host=/nonexistent/qorvel&port=1&password=" + kSecret;
}

// The box a student sees when the server does not answer.
void TestRoles::failedConnectionShowsNoPassword() {
    QFETCH(QString, conninfo);
    TestEnv env(false);
    SetDatabaseServerForTesting(conninfo);
    clsCurrentDb::instance();
    // Cleared before the first check, because a failing QVERIFY returns from the function at once
    // and would leave the unreachable server set for the tests after it.
    SetDatabaseServerForTesting(QString());
    QVERIFY(env.desk.ended);
    QCOMPARE(env.desk.messages.size(), 1);
    const QString shown = env.desk.messages.first().prompt;
    QVERIFY2(shown.startsWith(QStringLiteral("无法打开数据库 ")), qPrintable(shown));
    QVERIFY2(!shown.contains(kSecret), qPrintable(shown));
    // The message must still name the connection: leaving the string out altogether would pass the
    // check above but fail here.
    QVERIFY2(shown.contains(QStringLiteral("***")), qPrintable(shown));
    clsCurrentDb::reset();
}

// qorvel-newdb and qorvel-exchange never print the password of the
// connection string they were given.
void TestRoles::toolsPrintNoPassword() {
    if (!TestEnv::serverMode()) QSKIP("needs the test server");
    TestEnv env;
    // The runs below are told apart by their position in the list: 0 create, 1 copy, 2 grant, 3
    // upgrade, 4 exchange. A run added in between shifts the numbers used at the end.
    const QString given = env.ownerServer() + QStringLiteral(" password=") + kSecret;
    QList<Tool> runs;
    // A database that is there already, a copy into it, a grant to nobody.
    runs << NewDb({QStringLiteral("--server"), given});
    runs << NewDb({QStringLiteral("--server"), given, QStringLiteral("--from"),
                   QStringLiteral("/nonexistent/Data.mdb")});
    runs << NewDb({QStringLiteral("--server"), given, QStringLiteral("--grant"),
                   QStringLiteral("qorvel_nobody"), QStringLiteral("room")});
    runs << NewDb({QStringLiteral("--server"), given, QStringLiteral("--upgrade")});
    // The exchange tool finds the server in the settings beside it: a copy
    // of it in a folder of its own, naming a schema without our tables.
    QTemporaryDir beside;
    const QString tool = beside.filePath(QStringLiteral("qorvel-exchange"));
    QVERIFY(QFile::copy(QStringLiteral(QORVEL_EXCHANGE), tool));
    const QString empty = QStringLiteral("e%1").arg(QCoreApplication::applicationPid());
    env.exec(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(empty));
    env.exec(QStringLiteral("CREATE SCHEMA %1").arg(empty));
    QFile ini(beside.filePath(QStringLiteral("UserDefault.ini")));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    // The three-argument form of arg() fills all places in one pass, so a percent sign in the
    // server string is not taken for a place to fill.
    ini.write(
        QStringLiteral("[UserDefault]\nDatabaseServer=%1 options='-c search_path=%2' password=%3\n")
            .arg(BaseServer(), empty, kSecret)
            .toUtf8());
    ini.close();
    runs << RunTool(tool,
                    {QStringLiteral("export"), QStringLiteral("questions"),
                     beside.filePath(QStringLiteral("q.csv"))},
                    beside.path());
    env.exec(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(empty));
    // Both channels of each run are searched, since a password printed with a success message is
    // as bad as one in an error.
    for (const Tool& r : std::as_const(runs)) {
        const QString said = r.out + r.err;
        QVERIFY2(!said.contains(kSecret), qPrintable(said));
    }
    // Each said what it did or why not, naming the server.
    for (int i : {0, 2, 4}) {
        QCOMPARE(runs.at(i).code, 1);
        QVERIFY2(runs.at(i).err.contains(QStringLiteral("password=***")),
                 qPrintable(runs.at(i).err));
    }
    // The database is already at the current version, so the upgrade succeeds and names the server
    // on standard output instead of the error channel.
    QCOMPARE(runs.at(3).code, 0);
    QVERIFY2(runs.at(3).out.contains(QStringLiteral("password=***")), qPrintable(runs.at(3).out));
}

// What the tools do for staff (marking, the marks' spreadsheet, a backup of
// the server) works on a staff role and writes or reads nothing on a room
// role.
void TestRoles::staffToolsOnEachRole_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("command");
    // Two kinds by three commands give six rows, tagged for example "mark: room".
    for (const char* kind : {"room", "staff"})
        for (const char* command : {"mark", "export marks", "backup"})
            QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(QString::fromLatin1(command),
                                                                  QString::fromLatin1(kind))))
                << QString::fromLatin1(kind) << QString::fromLatin1(command);
}

void TestRoles::staffToolsOnEachRole() {
    if (!TestEnv::serverMode()) QSKIP("needs the test server");
    QFETCH(QString, kind);
    QFETCH(QString, command);
    TestEnv env;
    Fill(env);
    // An objective answer without a mark, which 自动评分 would mark.
    env.exec(QStringLiteral(
                 "INSERT INTO 试卷Log (试卷名称, 题目类型, 题目编号, 题目分值, 类型, 学生ID, 答案) "
                 "SELECT ?, '选择题', 1, 5, '全部', ?, 答案 FROM 选择题 WHERE ID = 1"),
             {kPaper, kStudent});
    // Reads the mark afresh through the owner's connection at each call, before and after the tool
    // has run. The answer stored above is a copy of the standard answer, so marking has to give it
    // the full 5 points.
    const auto mark = [&] {
        return env.scalar(
            QStringLiteral("SELECT 得分 FROM 试卷Log WHERE 学生ID = ? AND 题目编号 = 1"),
            {kStudent});
    };
    QVERIFY(mark().isNull());
    Role role(env, qPrintable(kind));
    GrantRole(env.direct(), role.name(),
              kind == QLatin1String("room") ? RoleKind::ExamRoom : RoleKind::Staff);
    const bool staff = kind == QLatin1String("staff");

    QTemporaryDir beside;
    const QString out =
        beside.filePath(command == QLatin1String("backup") ? QStringLiteral("copy.mdb")
                                                           : QStringLiteral("marks.csv"));
    Tool t;
    if (command == QLatin1String("backup")) {
        // The backup connects as the role itself, so it can copy only what that role may read.
        t = NewDb({QStringLiteral("--server"), role.conninfo(), QStringLiteral("--to"), out});
    } else {
        // The exchange tool finds the server in the settings beside it.
        const QString tool = beside.filePath(QStringLiteral("qorvel-exchange"));
        QVERIFY(QFile::copy(QStringLiteral(QORVEL_EXCHANGE), tool));
        QFile ini(beside.filePath(QStringLiteral("UserDefault.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(
            QStringLiteral("[UserDefault]\nDatabaseServer=%1\n").arg(role.conninfo()).toUtf8());
        ini.close();
        const QStringList args =
            command == QLatin1String("mark")
                ? QStringList{QStringLiteral("mark"), kPaper}
                : QStringList{QStringLiteral("export"), QStringLiteral("marks"), kPaper, out};
        t = RunTool(tool, args, beside.path());
    }
    // The comparison works both ways: the tool must succeed for staff and must give a failing exit
    // code for the room role, not finish quietly having done nothing.
    QVERIFY2((t.code == 0) == staff,
             qPrintable(QStringLiteral("exit %1: %2%3").arg(t.code).arg(t.out, t.err)));
    if (command == QLatin1String("mark")) {
        QCOMPARE(mark().isNull(), !staff);
        if (staff) QCOMPARE(mark().toString(), QStringLiteral("5"));
    } else {
        // For the room role no file may exist afterwards, not even an empty or half-written one
        // that could be taken for a good backup or list of marks.
        QCOMPARE(QFileInfo::exists(out), staff);
    }
    // The other student's mark is as it was either way.
    QCOMPARE(
        env.scalar(QStringLiteral("SELECT 得分 FROM 试卷Log WHERE 学生ID = ?"), {kOtherStudent})
            .toString(),
        QStringLiteral("5"));
}

// --grant and --revoke take their arguments as the tool's other commands
// do: a missing or extra word, or another command with them, is a usage
// error named before any connection (the server here does not exist).
void TestRoles::grantAndRevokeArguments_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("said");
    const QString s = QStringLiteral("--server");
    const QString nowhere = QStringLiteral("host=/nonexistent/qorvel port=1 dbname=x");
    const QString g = QStringLiteral("--grant"), r = QStringLiteral("--revoke");
    QTest::newRow("grant without a kind")
        << QStringList{s, nowhere, g, "qr"} << QStringLiteral("参数不对");
    QTest::newRow("grant without a role")
        << QStringList{s, nowhere, g} << QStringLiteral("选项 --grant 后面缺少值");
    QTest::newRow("grant, a word too many")
        << QStringList{s, nowhere, g, "qr", "room", "x"} << QStringLiteral("多余的参数: x");
    // Without --server there is no database to grant on, and the tool must say so as a usage error
    // rather than fall back on some default.
    QTest::newRow("grant without a server")
        << QStringList{g, "qr", "room"} << QStringLiteral("参数不对");
    QTest::newRow("grant and revoke")
        << QStringList{s, nowhere, g, "qr", "room", r, "qr"} << QStringLiteral("参数不对");
    QTest::newRow("grant and copy")
        << QStringList{s, nowhere, g, "qr", "room", "--from", "Data.mdb"}
        << QStringLiteral("参数不对");
    QTest::newRow("grant and upgrade")
        << QStringList{s, nowhere, g, "qr", "room", "--upgrade"} << QStringLiteral("参数不对");
    // Revoking takes the role alone and removes either kind, so the word room, needed by --grant,
    // is one too many here.
    QTest::newRow("revoke, a word too many")
        << QStringList{s, nowhere, r, "qr", "room"} << QStringLiteral("参数不对");
    QTest::newRow("revoke without a role")
        << QStringList{s, nowhere, r} << QStringLiteral("选项 --revoke 后面缺少值");
    QTest::newRow("grant of another kind")
        << QStringList{s, nowhere, g, "qr", "admin"} << QStringLiteral("权限的种类只能是 room");
}

void TestRoles::grantAndRevokeArguments() {
    QFETCH(QStringList, args);
    QFETCH(QString, said);
    const Tool t = NewDb(args);
    QCOMPARE(t.code, 1);
    // Usage errors go to the error channel, so a script that reads standard output gets nothing it
    // could take for a result.
    QVERIFY(t.out.isEmpty());
    // The particular complaint has to come first and the pointer to --help after it, hence
    // startsWith for the one and contains for the other.
    QVERIFY2(t.err.startsWith(said) && t.err.contains(QStringLiteral("用法见 qorvel-newdb --help")),
             qPrintable(t.err));
    // The usage names both commands.
    const Tool help = NewDb({QStringLiteral("--help")});
    // The line end belongs to the text looked for, so the usage line must stop after the kinds and
    // offer no further argument.
    QVERIFY(help.out.contains(
        QStringLiteral("qorvel-newdb --server CONNINFO --grant ROLE room|staff\n")));
    QVERIFY(help.out.contains(QStringLiteral("qorvel-newdb --server CONNINFO --revoke ROLE\n")));
}

// The class with Q_OBJECT is defined in this .cpp and not in a header, so the code moc generates
// for it is included below, after the class; without it the test's slots would not be found and
// the program would not link.
QTEST_MAIN(TestRoles)
#include "tst_data_roles.moc"
