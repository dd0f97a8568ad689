// The database on a PostgreSQL server: the translation of the program's
// statements (always), and with a test server (the variant labelled server)
// the setting that names it, a connection that fails, a lost connection, a
// transaction the server refuses for a while, and the copy of a file.

#include "app/services.h"
#include "base/settings.h"
#include "data/catalogue.h"
#include "data/currentdb.h"
#include "data/exchangequeries.h"
#include "data/papers.h"
#include "data/people.h"
#include "data/pq.h"
#include "data/sample.h"
#include "data/schema.h"
#include "data/server.h"
#include "data/sqlutil.h"
#include "exams/answers.h"
#include "papers/compose/composition.h"
#include "support/fixturesql.h"
#include "support/pgproxy.h"
#include "support/testenv.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMutex>
#include <QProcess>
#include <QSemaphore>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

using namespace qorvel;
using namespace qorvel::test;
using qorvel::test::TestEnv;

namespace {

QString BaseServer() {
    return QString::fromLocal8Bit(qgetenv("QORVEL_TEST_SERVER"));
}

// An empty schema on the test server, dropped when done.
class EmptySchema {
public:
    EmptySchema()
        : m_name(QStringLiteral("c%1_%2").arg(QCoreApplication::applicationPid()).arg(++s_count)) {
        QSqlDatabase db = OpenServerConnection(BaseServer(), QStringLiteral("empty-admin"));
        QSqlQuery q(db);
        q.exec(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(m_name));
        q.exec(QStringLiteral("CREATE SCHEMA %1").arg(m_name));
    }
    ~EmptySchema() {
        {
            QSqlDatabase db = QSqlDatabase::database(QStringLiteral("empty-admin"), false);
            QSqlQuery q(db);
            q.exec(QStringLiteral("SET client_min_messages = warning"));
            q.exec(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(m_name));
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("empty-admin"));
    }
    [[nodiscard]] QString conninfo() const {
        return BaseServer() + QStringLiteral(" options='-c search_path=%1'").arg(m_name);
    }

private:
    QString m_name;
    static int s_count;
};
int EmptySchema::s_count = 0;

QList<QVariantList> Rows(const QSqlDatabase& db, const QString& sql) {
    QSqlQuery q(db);
    if (!q.exec(sql)) qWarning("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
    QList<QVariantList> out;
    while (q.next()) {
        QVariantList row;
        for (int i = 0; i < q.record().count(); ++i)
            row << (q.isNull(i) ? QVariant() : QVariant(q.value(i).toString()));
        out << row;
    }
    return out;
}

// Another desktop: a thread with a connection of its own runs lockSql in a
// transaction and holds that lock for holdMs, meanwhile noting the text of
// every statement of the server process watched (0: of any) that waits for
// a lock.
class LockHolder {
public:
    LockHolder(const QString& conninfo, const QString& lockSql, int holdMs, int watched = 0) {
        m_thread.reset(QThread::create([=, this] {
            const QString name = QStringLiteral("lock-holder");
            {
                QSqlDatabase db = OpenServerConnection(conninfo, name);
                QSqlQuery q(db);
                q.exec(QStringLiteral("BEGIN"));
                q.exec(lockSql);
                m_locked.release();
                QElapsedTimer held;
                held.start();
                while (held.elapsed() < holdMs) {
                    q.prepare(QStringLiteral("SELECT query FROM pg_stat_activity WHERE "
                                             "wait_event_type = 'Lock' AND pid <> pg_backend_pid() "
                                             "AND (? = 0 OR pid = ?)"));
                    q.addBindValue(watched);
                    q.addBindValue(watched);
                    q.exec();
                    while (q.next()) {
                        const QMutexLocker lock(&m_mutex);
                        if (!m_waiting.contains(q.value(0).toString()))
                            m_waiting << q.value(0).toString();
                    }
                    QThread::msleep(20);
                }
                q.exec(QStringLiteral("COMMIT"));
                q.finish();
                db.close();
            }
            QSqlDatabase::removeDatabase(name);
        }));
        m_thread->start();
        m_locked.acquire();
    }
    ~LockHolder() { m_thread->wait(); }
    // What waited for the lock, once the holder has let it go.
    QStringList waiting() {
        m_thread->wait();
        const QMutexLocker lock(&m_mutex);
        return m_waiting;
    }

private:
    std::unique_ptr<QThread> m_thread;
    QSemaphore m_locked;
    QMutex m_mutex;
    QStringList m_waiting;
};

} // namespace

class TestDataServer : public QObject {
    Q_OBJECT
private slots:
    void translation_data();
    void translation();
    void settingNamesTheServer();
    void failedConnectionShowsItsReason();
    void lostConnectionIsOpenedAgain();
    void refusedTransactionRunsAgain();
    void lostCommitIsAskedAbout_data();
    void lostCommitIsAskedAbout();
    void lostCommitNobodyCanTell();
    void textWithNulIsRefusedNotCut();
    void lockHeldPastTheTimeoutIsRefused_data();
    void lockHeldPastTheTimeoutIsRefused();
    void valuesAreBoundNotWritten_data();
    void valuesAreBoundNotWritten();
    void textIgnoresCaseAndOrderAsInTheFile();
    void copyFromFileReadsBackRowForRow();
    void failedCopyLeavesNothing();
    void refusedCommitOfAToolIsReported();
    void newDbOnTheServer();
    void connectionStringShownWithoutPassword_data();
    void connectionStringShownWithoutPassword();
    void upgradeServerMadeBeforeVersions();
    void copyNamesWhatItCannotCopy();
    void copyStoresExamNumbersAsTheProgramDoes();
};

void TestDataServer::translation_data() {
    QTest::addColumn<QString>("sqlite");
    QTest::addColumn<QString>("server");
    QTest::newRow("select *: own columns, stored order")
        << "Select * From tblUser Where UserName=?"
        << R"(Select "userID","UserName","Password","UserLevel" From "tblUser" Where "UserName"=$1 ORDER BY rowid)";
    QTest::newRow("optimistic condition")
        << "Update 试卷Log Set 得分=? Where rowid=? AND [得分] IS ? AND [答案] IS NOT ?"
        << R"(Update "试卷Log" Set "得分"=$1 Where rowid=$2 AND "得分" IS NOT DISTINCT FROM $3 AND "答案" IS DISTINCT FROM $4)";
    QTest::newRow("group_concat")
        << "Select group_concat(ID) From 选择题 Where ID Is Not Null"
        << R"(Select string_agg(("ID")::text, ',') From "选择题" Where "ID" Is Not Null)";
    QTest::newRow("groups in NOCASE order")
        << "SELECT 试卷名称, 类型 From 试卷 GROUP BY 试卷名称, 类型"
        << R"(SELECT "试卷名称", "类型" From "试卷" GROUP BY "试卷名称", "类型" ORDER BY lower(("试卷名称")::text COLLATE "C") COLLATE "C" NULLS FIRST, lower(("类型")::text COLLATE "C") COLLATE "C" NULLS FIRST)";
    QTest::newRow("subquery alias")
        << "Select Count(*) From (Select 1 From 选择题 Where 类型=? Limit 5)"
        << R"(Select Count(*) From (Select 1 From "选择题" Where "类型"=$1 Limit 5) AS q_1)";
    QTest::newRow("like, literal untouched")
        << "SELECT count(*) FROM 教师 WHERE 教师口令 LIKE '%[x]?%'"
        << R"(SELECT count(*) FROM "教师" WHERE "教师口令" COLLATE "C" ILIKE '%[x]?%')";
    QTest::newRow("insert or ignore")
        << "Insert Or Ignore Into 考试计时 (试卷名称, 学生ID, 开始时间) Values (?, ?, ?)"
        << R"(Insert Into "考试计时" ("试卷名称", "学生ID", "开始时间") Values ($1, $2, $3) ON CONFLICT DO NOTHING)";
    QTest::newRow("begin") << "BEGIN IMMEDIATE"
                           << "BEGIN";
    QTest::newRow("aliases keep their case")
        << "Select Null As d, 42 As Id From 类型"
        << R"(Select Null As "d", 42 As "Id" From "类型" ORDER BY rowid)";
    QTest::newRow("value tested for null")
        << "Select 1 From 学生 Where (? Is Null Or 学生编号 <> ?)"
        << R"(Select 1 From "学生" Where (CAST($1 AS text) Is Null Or "学生编号" <> $2) ORDER BY rowid)";
    QTest::newRow("saved query in its order")
        << "Select * From qryExam Where 试卷名称=?"
        << R"(Select "试卷名称","题目类型" From "qryExam" Where "试卷名称"=$1 ORDER BY rowid)";
    QTest::newRow("upsert")
        << "Insert Into 试卷Log (试卷名称) Values (?) On Conflict (试卷名称) Do Update Set "
           "答案=excluded.答案"
        << R"(Insert Into "试卷Log" ("试卷名称") Values ($1) On Conflict ("试卷名称") Do Update Set "答案"=excluded."答案")";
}

void TestDataServer::translation() {
    QFETCH(QString, sqlite);
    QFETCH(QString, server);
    QCOMPARE(ServerSql(sqlite), server);
}

void TestDataServer::settingNamesTheServer() {
    if (!TestEnv::serverMode()) QSKIP("needs the test server");
    TestEnv env;
    // The setting in UserDefault.ini, not the tests' own hook.
    SetDatabaseServerForTesting(QString());
    WriteSetting(QString::fromLatin1(kDatabaseServerKey), env.server());
    QVERIFY(CurrentDb().isOpen());
    QCOMPARE(CurrentDb().server(), env.server());
    QVERIFY(env.desk.inputBoxes.isEmpty());
    QVERIFY(env.desk.messages.isEmpty());
    QCOMPARE(LocateDatabase(), env.server());
    CurrentDb().ExeSql(Fx(QStringLiteral("Insert Into 类型 (类型名称) Values (?)")),
                       {QStringLiteral("甲")});
    QCOMPARE(env.scalar(QStringLiteral("Select 类型名称 From 类型")).toString(),
             QStringLiteral("甲"));
    // An empty value is the file again.
    clsCurrentDb::reset();
    WriteSetting(QString::fromLatin1(kDatabaseServerKey), QString());
    QVERIFY(DatabaseServerSetting().isEmpty());
}

void TestDataServer::failedConnectionShowsItsReason() {
    if (!TestEnv::serverMode()) QSKIP("needs the test server");
    TestEnv env(false);
    WriteSetting(QStringLiteral("DataBaseFilePath"), QStringLiteral("/kept/Data.mdb"));
    SetDatabaseServerForTesting(QStringLiteral("host=/nonexistent/qorvel port=1 dbname=nothing"));
    clsCurrentDb::instance();
    SetDatabaseServerForTesting(QString());
    QVERIFY(env.desk.ended);
    QCOMPARE(env.desk.messages.size(), 1);
    const QString shown = env.desk.messages.first().prompt;
    QVERIFY2(shown.startsWith(QStringLiteral("无法打开数据库 host=/nonexistent/qorvel")),
             qPrintable(shown));
    QVERIFY2(shown.contains(QStringLiteral("/nonexistent/qorvel/.s.PGSQL.1")), qPrintable(shown));
    const QString ini = env.folder() + QStringLiteral("UserDefault.ini");
    QCOMPARE(ReadSetting(QStringLiteral("SqlServer"), {}, ini), QString());
    // The settings of the file are left alone.
    QCOMPARE(ReadSetting(QStringLiteral("DataBaseFilePath"), {}, ini),
             QStringLiteral("/kept/Data.mdb"));
    QCOMPARE(ReadSetting(QStringLiteral("FailedDataBaseFilePath"), {}, ini), QString());
}

void TestDataServer::lostConnectionIsOpenedAgain() {
    if (!TestEnv::serverMode()) QSKIP("needs the test server");
    TestEnv env;
    const auto killOurs = [&] {
        const QVariant pid = [] {
            QSqlQuery q(CurrentDb().connection());
            q.exec(QStringLiteral("SELECT pg_backend_pid()"));
            return q.next() ? q.value(0) : QVariant();
        }();
        env.exec(QStringLiteral("SELECT pg_terminate_backend(?)"), {pid});
        QTest::qWait(50);
    };
    CurrentDb().ExeSql(Fx(QStringLiteral("Insert Into 类型 (类型名称) Values (?)")),
                       {QStringLiteral("一")});
    killOurs();
    CurrentDb().ExeSql(Fx(QStringLiteral("Insert Into 类型 (类型名称) Values (?)")),
                       {QStringLiteral("二")});
    killOurs();
    auto rs = CurrentDb().OpenRecordset(Fx(QStringLiteral("Select * From 类型")));
    QCOMPARE(rs->RecordCount(), 2);
    rs->Close();
    killOurs();
    env.exec(
        QStringLiteral(
            "INSERT INTO 试卷 (试卷名称, 题目类型, 题目编号, 题目分值, 类型) VALUES (?,?,?,?,?)"),
        {"卷", "简答题", 1, 5, "全部"});
    SubmitAnswer(QStringLiteral("卷"), QStringLiteral("100120060001"), QStringLiteral("简答题"), 1,
                 QStringLiteral("答"));
    QCOMPARE(StoredAnswer(QStringLiteral("卷"), QStringLiteral("100120060001"),
                          QStringLiteral("简答题"), 1),
             QStringLiteral("答"));
}

void TestDataServer::refusedTransactionRunsAgain() {
    if (!TestEnv::serverMode()) QSKIP("needs the test server");
    TestEnv env;
    // The server refuses the first tries as it does a transaction that lost a
    // serialization conflict or a deadlock (a sequence is not rolled back).
    const auto refuse = [&](int times, const char* code) {
        env.exec(QStringLiteral("DROP FUNCTION IF EXISTS refuse_f() CASCADE"));
        env.exec(QStringLiteral("DROP SEQUENCE IF EXISTS tries"));
        env.exec(QStringLiteral("CREATE SEQUENCE tries"));
        env.exec(
            QStringLiteral(
                "CREATE FUNCTION refuse_f() RETURNS trigger LANGUAGE plpgsql AS $f$ BEGIN "
                "IF nextval('tries') <= %1 THEN RAISE EXCEPTION 'refused' USING ERRCODE = '%2'; "
                "END IF; RETURN NEW; END $f$; CREATE TRIGGER refuse BEFORE INSERT ON \"类型\" "
                "FOR EACH ROW EXECUTE FUNCTION refuse_f()")
                .arg(times)
                .arg(QLatin1String(code)));
    };
    int runs = 0;
    const auto work = [&](const QString& name) {
        CurrentDb().Transaction([&] {
            ++runs;
            CurrentDb().ExeSql(Fx(QStringLiteral("Insert Into 学校 (名称) Values (?)")), {name});
            CurrentDb().ExeSql(Fx(QStringLiteral("Insert Into 类型 (类型名称) Values (?)")),
                               {name});
        });
    };
    refuse(2, "40001");
    work(QStringLiteral("甲"));
    QCOMPARE(runs, 3);
    refuse(1, "40P01");
    runs = 0;
    work(QStringLiteral("乙"));
    QCOMPARE(runs, 2);
    // Refused every time: reported after a bounded number of runs, nothing kept.
    refuse(1000, "40001");
    runs = 0;
    try {
        work(QStringLiteral("丙"));
        QFAIL("a transaction refused every time must be reported");
    } catch (const DbError& e) {
        QVERIFY(e.busy());
        QCOMPARE(e.description(), QStringLiteral("数据库正忙,请稍后再试"));
    }
    QVERIFY(runs > 1 && runs < 10);
    QCOMPARE(env.rows(QStringLiteral("Select 名称 From 学校")),
             (QList<QVariantList>{{QStringLiteral("甲")}, {QStringLiteral("乙")}}));
    QCOMPARE(env.scalar(QStringLiteral("Select count(*) From 类型")).toInt(), 2);
}

void TestDataServer::lostCommitIsAskedAbout_data() {
    QTest::addColumn<int>("loss");
    QTest::addColumn<int>("runs");
    // The server commits, the desktop never hears: not run again.
    QTest::newRow("answer lost") << int(test::PgProxy::Loss::Answer) << 1;
    // Nothing committed: run again on the connection opened anew.
    QTest::newRow("commit lost") << int(test::PgProxy::Loss::Commit) << 2;
    // The old session is still there, waiting in its transaction for a
    // COMMIT that never comes: it is ended, then the transaction runs again.
    QTest::newRow("commit lost, session kept") << int(test::PgProxy::Loss::CommitHeld) << 2;
}

// The connection breaks while the server has the COMMIT to answer: whether
// it took effect is asked before the transaction is run again or reported,
// so a transaction is never stored twice nor reported failed when stored.
void TestDataServer::lostCommitIsAskedAbout() {
    if (!TestEnv::serverMode()) QSKIP("needs the test server");
    QFETCH(int, loss);
    QFETCH(int, runs);
    TestEnv env;
    test::PgProxy proxy(BaseServer());
    clsCurrentDb::reset();
    SetDatabaseServerForTesting(proxy.through(env.server()));
    QVERIFY(CurrentDb().isOpen());
    int ran = 0;
    proxy.arm(test::PgProxy::Loss(loss));
    CurrentDb().Transaction([&] {
        ++ran;
        CurrentDb().ExeSql(Fx(QStringLiteral("Insert Into 学校 (名称) Values (?)")),
                           {QStringLiteral("甲")});
    });
    QVERIFY(proxy.happened());
    QCOMPARE(ran, runs);
    QCOMPARE(env.scalar(QStringLiteral("Select count(*) From 学校")).toInt(), 1);
    // A statement on its own is a transaction of its own: the same holds.
    proxy.arm(test::PgProxy::Loss(loss));
    CurrentDb().ExeSql(Fx(QStringLiteral("Insert Into 学校 (名称) Values (?)")),
                       {QStringLiteral("乙")});
    QVERIFY(proxy.happened());
    QCOMPARE(env.rows(QStringLiteral("Select 名称 From 学校 Order By 编号")),
             (QList<QVariantList>{{QStringLiteral("甲")}, {QStringLiteral("乙")}}));
    QVERIFY(env.desk.messages.isEmpty());
}

// The answer to the COMMIT is lost and the server cannot be reached again
// to ask: the desktop says it cannot tell, instead of calling it failed (it
// was stored) or running it again.
void TestDataServer::lostCommitNobodyCanTell() {
    if (!TestEnv::serverMode()) QSKIP("needs the test server");
    TestEnv env;
    test::PgProxy proxy(BaseServer());
    clsCurrentDb::reset();
    SetDatabaseServerForTesting(proxy.through(env.server()));
    QVERIFY(CurrentDb().isOpen());
    int ran = 0;
    proxy.arm(test::PgProxy::Loss::AnswerAndGone);
    try {
        CurrentDb().Transaction([&] {
            ++ran;
            CurrentDb().ExeSql(Fx(QStringLiteral("Insert Into 学校 (名称) Values (?)")),
                               {QStringLiteral("甲")});
        });
        QFAIL("a commit nobody can tell about must be reported");
    } catch (const DbError& e) {
        QVERIFY(!e.busy() && !e.lost());
        QVERIFY2(e.description().contains(QStringLiteral("无法确认数据是否已经保存")),
                 qPrintable(e.description()));
    }
    QCOMPARE(ran, 1);
    QCOMPARE(env.scalar(QStringLiteral("Select count(*) From 学校")).toInt(), 1);
    QCOMPARE(env.desk.waiting, (QList<bool>{true, false}));
    proxy.reopen();
    CurrentDb().ExeSql(Fx(QStringLiteral("Insert Into 学校 (名称) Values (?)")),
                       {QStringLiteral("乙")});
    QCOMPARE(env.scalar(QStringLiteral("Select count(*) From 学校")).toInt(), 2);
}

// A text holding U+0000 is refused before it is sent: the server's client
// library would end it at the NUL and store the rest, cut short.
void TestDataServer::textWithNulIsRefusedNotCut() {
    if (!TestEnv::serverMode()) QSKIP("needs the test server");
    TestEnv env;
    const QString text = QStringLiteral("前") + QChar(0) + QStringLiteral("后");
    try {
        CurrentDb().ExeSql(Fx(QStringLiteral("Insert Into 学校 (名称) Values (?)")), {text});
        QFAIL("a text with a NUL must be refused");
    } catch (const DbError& e) {
        QCOMPARE(e.description(), kNulRefused);
    }
    QCOMPARE(env.scalar(QStringLiteral("Select count(*) From 学校")).toInt(), 0);
}

void TestDataServer::lockHeldPastTheTimeoutIsRefused_data() {
    QTest::addColumn<bool>("transaction");
    QTest::newRow("statement") << false;
    QTest::newRow("transaction") << true;
}

// Another desktop holds a lock longer than the lock timeout: the statement
// waits that long with the wait cursor, then is refused as busy at once,
// not tried again and again for as long as the other keeps it.
void TestDataServer::lockHeldPastTheTimeoutIsRefused() {
    if (!TestEnv::serverMode()) QSKIP("needs the test server");
    QFETCH(bool, transaction);
    TestEnv env;
    (void)CurrentDb();
    int runs = 0;
    const auto write = [&] {
        ++runs;
        CurrentDb().ExeSql(Fx(QStringLiteral("Insert Into 学校 (名称) Values (?)")),
                           {QStringLiteral("这里")});
    };
    {
        // Without the timeout the write would wait, then be stored.
        LockHolder other(env.server(), QStringLiteral("LOCK TABLE \"学校\" IN EXCLUSIVE MODE"),
                         kServerLockTimeoutMs + 4000);
        try {
            if (transaction)
                CurrentDb().Transaction(write);
            else
                write();
            QFAIL("a write kept waiting for the lock must be refused");
        } catch (const DbError& e) {
            QVERIFY(e.busy());
            QCOMPARE(e.description(), QStringLiteral("数据库正忙,请稍后再试"));
        }
    }
    QCOMPARE(runs, 1);
    QCOMPARE(env.desk.waiting, (QList<bool>{true, false}));
    QCOMPARE(env.scalar(QStringLiteral("Select count(*) From 学校")).toInt(), 0);
    QVERIFY(!CurrentDb().inTransaction());
    write();
    QCOMPARE(env.scalar(QStringLiteral("Select count(*) From 学校")).toInt(), 1);
}

void TestDataServer::valuesAreBoundNotWritten_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("table");
    QTest::addColumn<int>("stored");
    QTest::newRow("written") << "write"
                             << "学校" << 2;
    QTest::newRow("read") << "read"
                          << "学校" << 0;
    // Statements run outside the database object's ExeSql and record sets.
    QTest::newRow("exchange's name added") << "name"
                                           << "学校" << 2;
    QTest::newRow("exchange's student look-up") << "student"
                                                << "学生" << 0;
    QTest::newRow("question chosen into a paper") << "chosen"
                                                  << "试卷" << 2;
}

// What the server is sent holds placeholders; the values go apart from the
// text, never written into it (a text holding quotes or a NUL cannot change
// or break it).
void TestDataServer::valuesAreBoundNotWritten() {
    if (!TestEnv::serverMode()) QSKIP("needs the test server");
    QFETCH(QString, how);
    QFETCH(QString, table);
    QFETCH(int, stored);
    TestEnv env;
    // Other tests may wait for locks of their own meanwhile.
    const int pid =
        CurrentDb().OpenRecordset(QStringLiteral("SELECT pg_backend_pid()"))->Fields(0).toInt();
    const auto run = [&](const QString& value) {
        if (how == QLatin1String("read"))
            CurrentDb().OpenRecordset(Fx(QStringLiteral("Select 名称 From 学校 Where 名称=?")),
                                      {value});
        else if (how == QLatin1String("write"))
            CurrentDb().ExeSql(Fx(QStringLiteral("Insert Into 学校 (名称) Values (?)")), {value});
        else if (how == QLatin1String("name"))
            exchangedb::AddName(CurrentDb().connection(), exchangedb::Names::Schools, value);
        else if (how == QLatin1String("student"))
            QVERIFY(exchangedb::StudentsByExamNumber(CurrentDb().connection(), {value}).isEmpty());
        else
            QCOMPARE(
                InsertChosenQuestions(value, QStringLiteral("选择题"), {1}, QStringLiteral("全部")),
                QVector<int>{1});
    };
    // Once before, so that what waits below runs a statement already
    // prepared with its values, not the preparation.
    run(QStringLiteral("前"));
    {
        LockHolder other(env.server(),
                         QStringLiteral("LOCK TABLE \"%1\" IN ACCESS EXCLUSIVE MODE").arg(table),
                         1500, pid);
        run(QStringLiteral("它's 绑定"));
        const QStringList seen = other.waiting();
        QCOMPARE(seen.size(), 1);
        QVERIFY2(seen.first().contains(QStringLiteral("$1")), qPrintable(seen.first()));
        // Not Qt's driver's way: a PREPARE, then an EXECUTE with the values
        // written into its text.
        QVERIFY2(!seen.first().startsWith(QLatin1String("PREPARE"), Qt::CaseInsensitive),
                 qPrintable(seen.first()));
        QVERIFY2(!seen.first().contains(QStringLiteral("绑定")), qPrintable(seen.first()));
    }
    QCOMPARE(env.scalar(QStringLiteral("Select count(*) From ") + table).toInt(), stored);
}

void TestDataServer::textIgnoresCaseAndOrderAsInTheFile() {
    if (!TestEnv::serverMode()) QSKIP("needs the test server");
    TestEnv env;
    for (const char* no : {"ab0120060001", "100120060002"})
        env.exec(QStringLiteral("Insert Into 学生 (考号, 名称) Values (?, ?)"),
                 {QString::fromUtf8(no), QStringLiteral("某")});
    QCOMPARE(LookupValue(sql::StudentExamNumber, {QStringLiteral("AB0120060001")}),
             QStringLiteral("ab0120060001"));
    // Papers grouped by name come in the order the file gives them: ASCII
    // letters without their case, then the bytes.
    for (const char* name : {"b卷", "A卷", "期末", "a卷", "_卷", "B卷"})
        env.exec(QStringLiteral("INSERT INTO 试卷 (试卷名称, 题目类型, 题目编号, 题目分值, 类型) "
                                "VALUES (?, '简答题', 1, 5, '全部')"),
                 {QString::fromUtf8(name)});
    auto rs = CurrentDb().OpenRecordset(sql::PaperList);
    QStringList names;
    for (; !rs->Eof(); rs->MoveNext())
        names << rs->Fields(0).toString().left(1);
    QCOMPARE(names.size(), 4); // "A卷"/"a卷" and "b卷"/"B卷" are one paper each
    QCOMPARE(names.mid(0, 3).join(QString()).toLower(), QStringLiteral("_ab"));
    QCOMPARE(names.at(3), QStringLiteral("期"));
}

void TestDataServer::copyFromFileReadsBackRowForRow() {
    if (!TestEnv::serverMode()) QSKIP("needs the test server");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Data.mdb"));
    QSqlDatabase file = OpenSqliteConnection(path, QStringLiteral("copy-file"));
    CreateSchema(file);
    CreateSampleData(file, dir.filePath(QStringLiteral("doc")));
    QSqlQuery f(file);
    // The highest question is gone: its number is not given again.
    QVERIFY(f.exec(QStringLiteral("DELETE FROM 选择题 WHERE ID=(SELECT max(ID) FROM 选择题)")));
    QVERIFY(f.exec(
        QStringLiteral("INSERT INTO 试卷Log (试卷名称, 题目类型, 题目编号, 学生ID, 答案, 得分) "
                       "VALUES ('卷', '简答题', 1, '100120060001', '答', '2.5')")));
    const qint64 seq =
        Rows(file, QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name='选择题'"))
            .value(0)
            .value(0)
            .toLongLong();
    EmptySchema schema;
    QSqlDatabase server = OpenServerConnection(schema.conninfo(), QStringLiteral("copy-server"));
    const QList<CopiedTable> copied = CopyFileToServer(file, server);
    QCOMPARE(copied.size(), 14);
    for (const CopiedTable& t : copied) {
        const schema::Table* table = schema::FindTable(t.table);
        QVERIFY(table);
        QStringList cols;
        for (const schema::Column& c : table->columns)
            cols << QLatin1Char('[') + c.name + QLatin1Char(']');
        const QString select = QStringLiteral("SELECT ") + cols.join(QLatin1Char(',')) +
                               QStringLiteral(" FROM [") + t.table + QStringLiteral("]");
        const auto mine = Rows(file, select + QStringLiteral(" ORDER BY rowid"));
        const auto theirs = Rows(server, ServerSql(select));
        QCOMPARE(t.rows, qint64(mine.size()));
        QCOMPARE(theirs, mine);
    }
    // Auto-numbers go on after the highest the file ever gave.
    QSqlQuery s(server);
    QVERIFY(s.exec(QStringLiteral(
                "INSERT INTO \"选择题\" (\"题目\") VALUES ('新') RETURNING \"ID\"")) &&
            s.next());
    QCOMPARE(s.value(0).toLongLong(), seq + 1);
    QVERIFY(s.exec(QStringLiteral(
                "INSERT INTO \"学生\" (\"考号\") VALUES ('x') RETURNING \"学生编号\"")) &&
            s.next());
    QCOMPARE(s.value(0).toLongLong(), 13);
    s.finish();
    server.close();
    file.close();
    QSqlDatabase::removeDatabase(QStringLiteral("copy-server"));
    QSqlDatabase::removeDatabase(QStringLiteral("copy-file"));
}

void TestDataServer::failedCopyLeavesNothing() {
    if (!TestEnv::serverMode()) QSKIP("needs the test server");
    QTemporaryDir dir;
    QSqlDatabase file =
        OpenSqliteConnection(dir.filePath(QStringLiteral("Data.mdb")), QStringLiteral("bad-file"));
    CreateSchema(file);
    QSqlQuery f(file);
    QVERIFY(f.exec(QStringLiteral("INSERT INTO 类型 (类型名称) VALUES ('好')")));
    // The file takes any value in a number column; the server does not.
    QVERIFY(f.exec(QStringLiteral("INSERT INTO 试卷 (试卷名称, 题目编号) VALUES ('卷', 'abc')")));
    EmptySchema schema;
    QSqlDatabase server = OpenServerConnection(schema.conninfo(), QStringLiteral("bad-server"));
    try {
        CopyFileToServer(file, server);
        QFAIL("a value the server cannot take must stop the copy");
    } catch (const DbError& e) {
        QVERIFY2(e.description().contains(QStringLiteral("abc")), qPrintable(e.description()));
    }
    QVERIFY(!ServerHasSchema(server));
    server.close();
    file.close();
    QSqlDatabase::removeDatabase(QStringLiteral("bad-server"));
    QSqlDatabase::removeDatabase(QStringLiteral("bad-file"));
}

// A tool's transaction whose COMMIT the server refuses as a serialization
// failure is rolled back there: it is reported, never taken as stored.
void TestDataServer::refusedCommitOfAToolIsReported() {
    if (!TestEnv::serverMode()) QSKIP("needs the test server");
    EmptySchema schema;
    const QString name = QStringLiteral("tool-commit");
    {
        QSqlDatabase db = OpenServerConnection(schema.conninfo(), name);
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("CREATE TABLE t (x integer)")));
        QVERIFY(q.exec(
            QStringLiteral("CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS "
                           "$$BEGIN RAISE EXCEPTION 'refused' USING ERRCODE = '40001'; END$$")));
        QVERIFY(q.exec(QStringLiteral("CREATE CONSTRAINT TRIGGER at_commit AFTER INSERT ON t "
                                      "DEFERRABLE INITIALLY DEFERRED FOR EACH ROW "
                                      "EXECUTE FUNCTION refuse()")));
        bool reported = false;
        try {
            ConnectionTransaction(
                db, [&] { QVERIFY(q.exec(QStringLiteral("INSERT INTO t VALUES (1)"))); });
        } catch (const DbError&) {
            reported = true;
        }
        QVERIFY(reported);
        QCOMPARE(Rows(db, QStringLiteral("SELECT count(*) FROM t")),
                 QList<QVariantList>{{QStringLiteral("0")}});
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

void TestDataServer::newDbOnTheServer() {
    if (!TestEnv::serverMode()) QSKIP("needs the test server");
    EmptySchema schema;
    const auto run = [&](const QStringList& args, const QByteArray& input, QByteArray* out) {
        QProcess p;
        p.start(QStringLiteral(QORVEL_NEWDB), args);
        p.write(input);
        p.closeWriteChannel();
        p.waitForFinished(60000);
        *out = p.readAllStandardOutput() + p.readAllStandardError();
        return p.exitCode();
    };
    QByteArray out;
    QCOMPARE(run({QStringLiteral("--server"), schema.conninfo(), QStringLiteral("--sample")},
                 "Geheim-2026\n", &out),
             0);
    QVERIFY2(out.contains("管理员 admin 的密码已按输入设置"), out.constData());
    QVERIFY(!out.contains("Geheim-2026"));
    {
        QSqlDatabase db = OpenServerConnection(schema.conninfo(), QStringLiteral("newdb-check"));
        const auto admin = Rows(
            db,
            QStringLiteral("SELECT \"UserName\", \"Password\", \"UserLevel\" FROM \"tblUser\""));
        QCOMPARE(admin.size(), 1);
        QCOMPARE(admin[0][0].toString(), QStringLiteral("admin"));
        QVERIFY(admin[0][1].toString().startsWith(QStringLiteral("$argon2id$")));
        QCOMPARE(admin[0][2].toInt(), 1);
        QVERIFY(Rows(db, QStringLiteral("SELECT 1 FROM \"学生\"")).size() > 0);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("newdb-check"));
    // A database that holds our tables is never written over.
    QCOMPARE(run({QStringLiteral("--server"), schema.conninfo()}, "x\n", &out), 1);
    QVERIFY2(out.contains("不会覆盖"), out.constData());
    QCOMPARE(run({QStringLiteral("--server"), schema.conninfo(), QStringLiteral("--from"),
                  QStringLiteral("/nonexistent/Data.mdb")},
                 {}, &out),
             1);
}

namespace {

// qorvel-newdb with its output and error text together.
int NewDb(const QStringList& args, QByteArray* out) {
    QProcess p;
    p.start(QStringLiteral(QORVEL_NEWDB), args);
    p.closeWriteChannel();
    p.waitForFinished(120000);
    *out = p.readAllStandardOutput() + p.readAllStandardError();
    return p.exitCode();
}

void ExecAll(const QSqlDatabase& db, const QStringList& statements) {
    QSqlQuery q(db);
    for (const QString& s : statements)
        if (!q.exec(s)) QFAIL(qPrintable(s + QStringLiteral(": ") + q.lastError().text()));
}

} // namespace

void TestDataServer::connectionStringShownWithoutPassword_data() {
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("shown");
    QTest::newRow("none") << "host=db1 dbname=qorvel user=qorvel"
                          << "host=db1 dbname=qorvel user=qorvel";
    QTest::newRow("plain") << "host=db1 password=s3cret user=q"
                           << "host=db1 password=*** user=q";
    QTest::newRow("quoted") << "password = 'a b\\' c' host=db1"
                            << "password = *** host=db1";
    QTest::newRow("uri") << "postgresql://q:s3cret@db1/qorvel"
                         << "postgresql://q:***@db1/qorvel";
}

void TestDataServer::connectionStringShownWithoutPassword() {
    QFETCH(QString, given);
    QFETCH(QString, shown);
    QCOMPARE(ConnInfoForDisplay(given), shown);
}

// A server database as the version before versions made it (its case-blind
// collation, no version): --upgrade gives it the file's equality and the
// keys the rows allow, names the rows that break one, and the program works
// on it either way.
void TestDataServer::upgradeServerMadeBeforeVersions() {
    if (!TestEnv::serverMode()) QSKIP("needs the test server");
    EmptySchema schema;
    QSqlDatabase db = OpenServerConnection(schema.conninfo(), QStringLiteral("old-server"));
    QFile old(QStringLiteral(QORVEL_DATA_FIXTURES) + QStringLiteral("server-before-versions.sql"));
    QVERIFY(old.open(QIODevice::ReadOnly));
    ExecAll(db, QString::fromUtf8(old.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts));
    ExecAll(db,
            {
                QStringLiteral("INSERT INTO \"学生\" (\"考号\", \"名称\") VALUES ('a0010001', "
                               "'甲'), ('A0010001', '乙'), "
                               "('１００１', '全角')"),
                QStringLiteral("INSERT INTO \"教师\" (\"教师名称\") VALUES ('王老师'), ('Wang')"),
                QStringLiteral("INSERT INTO \"tblUser\" (\"userID\", \"UserName\", \"UserLevel\") "
                               "VALUES (1, 'admin', 1)"),
                QStringLiteral(
                    "INSERT INTO \"试卷\" (\"试卷名称\", \"题目类型\", \"题目编号\", \"题目分值\", "
                    "\"类型\") "
                    "VALUES ('ABC', '简答题', 1, 5, '全部'), ('ＡＢＣ', '简答题', 2, 5, '全部')"),
                QStringLiteral("INSERT INTO \"试卷Log\" (\"试卷名称\", \"题目类型\", \"题目编号\", "
                               "\"学生ID\", \"答案\") "
                               "VALUES ('ABC', '简答题', 1, '１００１', 'x')"),
            });
    // Under the old collation the full-width paper is the same paper.
    QCOMPARE(Rows(db, QStringLiteral("SELECT count(DISTINCT \"试卷名称\") FROM \"试卷\""))
                 .value(0)
                 .value(0)
                 .toInt(),
             1);
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("old-server"));

    QByteArray out;
    QCOMPARE(
        NewDb({QStringLiteral("--server"), schema.conninfo(), QStringLiteral("--upgrade")}, &out),
        0);
    const QString said = QString::fromUtf8(out);
    QVERIFY2(said.contains(QStringLiteral("数据库版本 0 → 3")), qPrintable(said));
    // Version 3's step too: the exam rooms' functions.
    QVERIFY2(said.contains(QStringLiteral("qorvel_room_")), qPrintable(said));
    QVERIFY2(said.contains(QStringLiteral("唯一键 学生_考号 (学生.考号) 没有建立")),
             qPrintable(said));
    QVERIFY2(said.contains(QStringLiteral("考号「a0010001」有 2 行 (学生编号 1, 2)")),
             qPrintable(said));
    QVERIFY2(said.contains(QStringLiteral("新增唯一键 教师_教师名称")), qPrintable(said));
    QVERIFY2(said.contains(QStringLiteral("新增唯一键 tblUser_UserName")), qPrintable(said));

    db = OpenServerConnection(schema.conninfo(), QStringLiteral("old-server"));
    QCOMPARE(schema::StoredVersion(db), schema::kVersion);
    QCOMPARE(Rows(db, QStringLiteral(
                          "SELECT count(*) FROM pg_proc WHERE proname = 'qorvel_room_sign_in' "
                          "AND pronamespace = current_schema()::regnamespace"))
                 .value(0)
                 .value(0)
                 .toInt(),
             1);
    QCOMPARE(Rows(db, QStringLiteral("SELECT count(*) FROM pg_collation WHERE collname = 'nocase'"))
                 .value(0)
                 .value(0)
                 .toInt(),
             0);
    QCOMPARE(Rows(db, QStringLiteral(
                          "SELECT c.collname FROM pg_attribute a JOIN pg_collation c "
                          "ON c.oid = a.attcollation WHERE a.attrelid = to_regclass('\"学生\"') "
                          "AND a.attname = '考号'")),
             (QList<QVariantList>{{QStringLiteral("C")}}));
    // Nothing stored changed; the full-width forms are other texts now.
    QCOMPARE(Rows(db, QStringLiteral("SELECT count(*) FROM \"学生\"")).value(0).value(0).toInt(),
             3);
    QCOMPARE(Rows(db, QStringLiteral("SELECT count(DISTINCT \"试卷名称\") FROM \"试卷\""))
                 .value(0)
                 .value(0)
                 .toInt(),
             2);
    QSqlQuery q(db);
    QVERIFY(!q.exec(QStringLiteral("INSERT INTO \"教师\" (\"教师名称\") VALUES ('WANG')")));
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("old-server"));

    // The program opens it and works as on a new one.
    SetDatabaseServerForTesting(schema.conninfo());
    clsCurrentDb::reset();
    QCOMPARE(CurrentDb().OpenRecordset(sql::PaperList)->RecordCount(), 2);
    QCOMPARE(LookupValue(sql::StudentExamNumber, {QStringLiteral("a0010001")}),
             QStringLiteral("a0010001"));
    SubmitAnswer(QStringLiteral("abc"), QStringLiteral("１００１"), QStringLiteral("简答题"), 1,
                 QStringLiteral("y"));
    QCOMPARE(StoredAnswer(QStringLiteral("ABC"), QStringLiteral("１００１"),
                          QStringLiteral("简答题"), 1),
             QStringLiteral("y"));
    QCOMPARE(CountRows(QStringLiteral("试卷Log")), 1);
    clsCurrentDb::reset();
    SetDatabaseServerForTesting(QString());

    // Again: the version is current; the key the rows break is named again.
    QCOMPARE(
        NewDb({QStringLiteral("--server"), schema.conninfo(), QStringLiteral("--upgrade")}, &out),
        0);
    QVERIFY2(!out.contains("数据库版本") && out.contains("考号「a0010001」"), out.constData());
    // Once the rows allow it, the key is made.
    db = OpenServerConnection(schema.conninfo(), QStringLiteral("old-server"));
    ExecAll(db, {QStringLiteral("DELETE FROM \"学生\" WHERE \"考号\" = 'A0010001'")});
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("old-server"));
    QCOMPARE(
        NewDb({QStringLiteral("--server"), schema.conninfo(), QStringLiteral("--upgrade")}, &out),
        0);
    QVERIFY2(out.contains("新增唯一键 学生_考号"), out.constData());
    QCOMPARE(
        NewDb({QStringLiteral("--server"), schema.conninfo(), QStringLiteral("--upgrade")}, &out),
        0);
    QVERIFY2(out.contains("已是最新"), out.constData());
}

// A text holding U+0000, which the file keeps and the server cannot: the
// copy names the table, the row and the column, and leaves nothing.
void TestDataServer::copyNamesWhatItCannotCopy() {
    if (!TestEnv::serverMode()) QSKIP("needs the test server");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Data.mdb"));
    {
        QSqlDatabase file = OpenSqliteConnection(path, QStringLiteral("nul-file"));
        CreateSchema(file);
        QSqlQuery f(file);
        QVERIFY(
            f.exec(QStringLiteral("INSERT INTO 学生 (考号, 名称) VALUES ('100120060001', '甲')")));
        QVERIFY(
            f.prepare(QStringLiteral("INSERT INTO 学生 (考号, 名称) VALUES ('100120060002', ?)")));
        f.addBindValue(QStringLiteral("乙") + QChar(u'\0') + QStringLiteral("丙"));
        QVERIFY(f.exec());
        f.finish();
        file.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("nul-file"));
    EmptySchema schema;
    QByteArray out;
    QCOMPARE(NewDb({QStringLiteral("--server"), schema.conninfo(), QStringLiteral("--from"), path},
                   &out),
             1);
    const QString said = QString::fromUtf8(out);
    QVERIFY2(
        said.contains(QStringLiteral("表 学生 第 2 行 (rowid 2) 的列 名称 含有空字符 (U+0000)")),
        qPrintable(said));
    QVERIFY2(said.contains(QStringLiteral("服务器上没有写入任何内容")), qPrintable(said));
    QSqlDatabase server = OpenServerConnection(schema.conninfo(), QStringLiteral("nul-server"));
    QVERIFY(!ServerHasSchema(server));
    server.close();
    QSqlDatabase::removeDatabase(QStringLiteral("nul-server"));
}

// Exam numbers enter the server as the program stores them, with the
// answers that name them; numbers held twice leave their key out, named.
void TestDataServer::copyStoresExamNumbersAsTheProgramDoes() {
    if (!TestEnv::serverMode()) QSKIP("needs the test server");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Data.mdb"));
    {
        QSqlDatabase file = OpenSqliteConnection(path, QStringLiteral("fw-file"));
        CreateSchema(file);
        ExecAll(
            file,
            {
                QStringLiteral("DROP INDEX [学生_考号]"),
                QStringLiteral("CREATE INDEX [学生_考号] ON [学生] ([考号])"),
                QStringLiteral(
                    "INSERT INTO 学生 (考号, 名称) VALUES (' １００１２００６０００１', '全角')"),
                QStringLiteral("INSERT INTO 学生 (考号, 名称) VALUES ('ab0120060002', '乙'), "
                               "('AB0120060002', '丙')"),
                QStringLiteral("INSERT INTO 试卷Log (试卷名称, 题目类型, 题目编号, 学生ID, 答案) "
                               "VALUES ('卷', '简答题', 1, '１００１２００６０００１', 'x')"),
            });
        file.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fw-file"));
    EmptySchema schema;
    QByteArray out;
    QCOMPARE(NewDb({QStringLiteral("--server"), schema.conninfo(), QStringLiteral("--from"), path},
                   &out),
             0);
    const QString said = QString::fromUtf8(out);
    QVERIFY2(said.contains(QStringLiteral("考号改为半角并去掉前后空白: 学生 1 行, 试卷Log 1 行")),
             qPrintable(said));
    QVERIFY2(said.contains(QStringLiteral("考号「ab0120060002」有 2 行 (学生编号 2, 3)")),
             qPrintable(said));
    QSqlDatabase server = OpenServerConnection(schema.conninfo(), QStringLiteral("fw-server"));
    QCOMPARE(Rows(server, QStringLiteral("SELECT \"考号\" FROM \"学生\" ORDER BY \"学生编号\"")),
             (QList<QVariantList>{{QStringLiteral("100120060001")},
                                  {QStringLiteral("ab0120060002")},
                                  {QStringLiteral("AB0120060002")}}));
    QCOMPARE(Rows(server, QStringLiteral("SELECT \"学生ID\" FROM \"试卷Log\"")),
             (QList<QVariantList>{{QStringLiteral("100120060001")}}));
    server.close();
    QSqlDatabase::removeDatabase(QStringLiteral("fw-server"));
}

QTEST_MAIN(TestDataServer)
#include "tst_data_server.moc"
