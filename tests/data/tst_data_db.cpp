// Finding the database, opening the connection, statements, transactions and
// a busy database.

#include "base/messages.h"
#include "base/settings.h"
#include "data/currentdb.h"
#include "data/engine.h"
#include "data/schema.h"
#include "data/server.h"
#include "support/fixturesql.h"
#include "support/testenv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSettings>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <functional>

#include <fcntl.h>
#include <iterator>
#include <unistd.h>

using namespace qorvel;
using namespace qorvel::test;
using qorvel::test::TestEnv;

namespace {

const QString kPrompt = QStringLiteral("程序同一目录下没有对应数据库,请输入数据位置!");
const QString kCancel = QStringLiteral("<cancel>");

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A database file with the schema outside the application folder.
QString MakeDatabase(const QString& path) {
    {
        QSqlDatabase db = OpenSqliteConnection(path, QStringLiteral("make"));
        CreateSchema(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("make"));
    return path;
}

// The bytes of a database file made by fill on a connection of its own.
QByteArray DatabaseBytes(const std::function<void(QSqlDatabase&)>& fill) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("made.db"));
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bytes"));
        db.setDatabaseName(path);
        db.open();
        fill(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bytes"));
    return ReadAll(path);
}

QByteArray OurDatabaseBytes() {
    return DatabaseBytes([](QSqlDatabase& db) {
        CreateSchema(db);
        QSqlQuery(db).exec(QStringLiteral("PRAGMA journal_mode=DELETE"));
    });
}

QString Ini(const TestEnv& env) {
    return env.folder() + QStringLiteral("UserDefault.ini");
}

} // namespace

class TestDataDb : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void localFileNeedsNoSettings();
    void storedPathUsedSilently();
    void askLoop_data();
    void askLoop();
    void connectionFailure_data();
    void connectionFailure();
    void failedPathAskedAgain();
    void givenLocation_data();
    void givenLocation();
    void unsavedPathIsReported();
    void semicolonsLeaveValuesAlone();
    void cachedStatementsTakeNewValues();
    void transactionCommitsAndRollsBack();
    void retryWhileBusy();
    void lockHeldBrieflyElsewhere();
    void waitCursorWhileLocked_data();
    void waitCursorWhileLocked();
    void turnHeldElsewhere_data();
    void turnHeldElsewhere();
    void readsPassAnotherWriteTransaction();
    void resetClosesTheConnection();
};

void TestDataDb::localFileNeedsNoSettings() {
    if (TestEnv::serverMode()) QSKIP("the file beside the program");
    TestEnv env;
    QCOMPARE(LocateDatabase(), env.dbPath());
    QVERIFY(CurrentDb().isOpen());
    QCOMPARE(CurrentDb().path(), env.dbPath());
    QVERIFY(env.desk.inputBoxes.isEmpty());
    QVERIFY(env.desk.messages.isEmpty());
    QVERIFY(!QFile::exists(Ini(env)));
    // The connection never uses a write-ahead log (not safe on a network share).
    auto rs = CurrentDb().OpenRecordset(QStringLiteral("PRAGMA journal_mode"));
    QCOMPARE(rs->Fields(0).toString().toLower(), QStringLiteral("delete"));
    auto sync = CurrentDb().OpenRecordset(QStringLiteral("PRAGMA synchronous"));
    QCOMPARE(sync->Fields(0).toInt(), 2); // FULL
}

void TestDataDb::storedPathUsedSilently() {
    TestEnv env(false);
    QTemporaryDir other;
    const QString path = MakeDatabase(other.filePath(QStringLiteral("共享 数据.mdb")));
    WriteSetting(QStringLiteral("DataBaseFilePath"), path);
    const QByteArray before = ReadAll(Ini(env));
    QCOMPARE(LocateDatabase(), path);
    QVERIFY(CurrentDb().isOpen());
    QCOMPARE(CurrentDb().path(), path);
    QVERIFY(env.desk.inputBoxes.isEmpty());
    QCOMPARE(ReadAll(Ini(env)), before);
}

// Inputs "<good>" and "<wrong>" stand for an existing and a missing file;
// "<cancel>" presses Cancel.
void TestDataDb::askLoop_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QStringList>("inputs");
    QTest::addColumn<QStringList>("initials"); // "<default>" is the network location
    QTest::addColumn<bool>("accepted");

    QTest::newRow("stored path gone, wrong then good")
        << "/nowhere/Data.mdb" << QStringList{"<wrong>", "<good>"}
        << QStringList{"<default>", "<wrong>"} << true;
    QTest::newRow("nothing stored, good")
        << "" << QStringList{"<good>"} << QStringList{"<default>"} << true;
    QTest::newRow("spaces around the path are removed")
        << "" << QStringList{"   <good>  "} << QStringList{"<default>"} << true;
    QTest::newRow("only spaces end the program")
        << "/nowhere/Data.mdb" << QStringList{"    "} << QStringList{"<default>"} << false;
    QTest::newRow("cancel ends the program")
        << "/nowhere/Data.mdb" << QStringList{kCancel} << QStringList{"<default>"} << false;
    QTest::newRow("wrong then cancel")
        << "" << QStringList{"<wrong>", kCancel} << QStringList{"<default>", "<wrong>"} << false;
}

void TestDataDb::askLoop() {
    QFETCH(QString, stored);
    QFETCH(QStringList, inputs);
    QFETCH(QStringList, initials);
    QFETCH(bool, accepted);

    TestEnv env(false);
    QTemporaryDir other;
    const QString good = MakeDatabase(other.filePath(QStringLiteral("Data.mdb")));
    const QString wrong = other.filePath(QStringLiteral("没有这个文件.mdb"));
    const auto expand = [&](QString s) {
        return s.replace(QStringLiteral("<good>"), good)
            .replace(QStringLiteral("<wrong>"), wrong)
            .replace(QStringLiteral("<default>"), DefaultNetworkDatabasePath());
    };
    if (!stored.isEmpty()) WriteSetting(QStringLiteral("DataBaseFilePath"), stored);
    for (const QString& in : inputs)
        env.desk.queueInput(in == kCancel ? std::nullopt : std::optional<QString>(expand(in)));

    const QString result = LocateDatabase();

    QStringList expectedInitials;
    for (const QString& i : initials)
        expectedInitials << expand(i);
    QCOMPARE(env.desk.inputInitials, expectedInitials);
    for (const auto& box : env.desk.inputBoxes) {
        QCOMPARE(box.prompt, kPrompt);
        QCOMPARE(box.caption, MessageCaption());
    }
    QVERIFY(env.desk.messages.isEmpty());
    if (accepted) {
        QCOMPARE(result, good);
        QVERIFY(!env.desk.ended);
        QCOMPARE(ReadSetting(QStringLiteral("DataBaseFilePath")), good);
    } else {
        QCOMPARE(result, QString());
        QVERIFY(env.desk.ended);
        QCOMPARE(ReadSetting(QStringLiteral("DataBaseFilePath")), stored);
    }
}

void TestDataDb::connectionFailure_data() {
    QTest::addColumn<QByteArray>("content"); // of the local Data.mdb
    QTest::addColumn<QString>("reason");     // part of the message
    const QString notOurs = QStringLiteral("不是本系统的数据库");
    QTest::newRow("not a database") << QByteArray("Standard Jet DB, not really\n") << notOurs;
    QTest::newRow("an empty file") << QByteArray() << notOurs;
    QTest::newRow("another program's database") << DatabaseBytes([](QSqlDatabase& db) {
        QSqlQuery(db).exec(QStringLiteral("CREATE TABLE notes (t TEXT)"));
    }) << notOurs;
    // Its journal mode is its own: it must not be switched before refusing.
    const QByteArray wal = DatabaseBytes([](QSqlDatabase& db) {
        QSqlQuery q(db);
        q.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        q.exec(QStringLiteral("CREATE TABLE notes (t TEXT)"));
        q.exec(QStringLiteral("INSERT INTO notes VALUES ('x')"));
    });
    QCOMPARE(int(wal.at(18)), 2); // the header says WAL
    QTest::newRow("another program's WAL database") << wal << notOurs;
    const QString cut = QStringLiteral("不完整");
    QTest::newRow("ours, cut by one byte") << OurDatabaseBytes().chopped(1) << cut;
    QTest::newRow("ours, cut by one page") << OurDatabaseBytes().chopped(4096) << cut;
    QTest::newRow("ours, header only") << OurDatabaseBytes().left(100) << cut;
}

void TestDataDb::connectionFailure() {
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    TestEnv env(false);
    env.writeFile(QStringLiteral("Data.mdb"), content);
    WriteSetting(QStringLiteral("SqlUser"), QStringLiteral("sa"));

    (void)CurrentDb();

    QVERIFY(env.desk.ended);
    QCOMPARE(env.desk.messages.size(), 1);
    QCOMPARE(env.desk.messages.first().kind, MsgKind::Plain);
    QVERIFY(env.desk.messages.first().prompt.contains(env.dbPath()));
    QVERIFY2(env.desk.messages.first().prompt.contains(reason),
             qPrintable(env.desk.messages.first().prompt));
    QSettings ini(Ini(env), QSettings::IniFormat);
    for (const char* key : {"SqlUser", "SqlPSW", "SqlServer"}) {
        QVERIFY2(ini.contains(QStringLiteral("UserDefault/") + QLatin1String(key)), key);
        QCOMPARE(ini.value(QStringLiteral("UserDefault/") + QLatin1String(key)).toString(),
                 QString());
    }
    QVERIFY(!CurrentDb().isOpen());
    QVERIFY_THROWS_EXCEPTION(DbError, CurrentDb().ExeSql(Fx(QStringLiteral("SELECT 1"))));
    QVERIFY_THROWS_EXCEPTION(DbError, CurrentDb().OpenRecordset(Fx(QStringLiteral("SELECT 1"))));
    // The file was not turned into a database behind the user's back.
    QCOMPARE(ReadAll(env.dbPath()), content);
}

// A typed path that does not open is not kept: the next start asks again,
// offering it; the path then accepted is kept.
void TestDataDb::failedPathAskedAgain() {
    TestEnv env(false);
    QTemporaryDir other;
    const QString bad = other.filePath(QStringLiteral("notes.db"));
    QFile f(bad);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("not a database at all");
    f.close();
    const QString good = MakeDatabase(other.filePath(QStringLiteral("Data.mdb")));

    env.desk.queueInput(bad);
    (void)CurrentDb();
    QVERIFY(env.desk.ended);
    QVERIFY(!CurrentDb().isOpen());
    QCOMPARE(ReadSetting(QStringLiteral("DataBaseFilePath")), QString());

    clsCurrentDb::reset();
    env.desk.clearRecords();
    env.desk.ended = false;
    env.desk.queueInput(good);
    QVERIFY(CurrentDb().isOpen());
    QCOMPARE(env.desk.inputInitials, QStringList{bad});
    QVERIFY(!env.desk.ended);
    QCOMPARE(ReadSetting(QStringLiteral("DataBaseFilePath")), good);

    // Later starts use it silently.
    clsCurrentDb::reset();
    env.desk.clearRecords();
    QVERIFY(CurrentDb().isOpen());
    QVERIFY(env.desk.inputInitials.isEmpty());
}

// A tool's own database: opened as given, nobody asked, the settings left as
// they are whatever happens; a password in a server's string never shown.
void TestDataDb::givenLocation_data() {
    QTest::addColumn<QString>("given"); // "<good>", "<missing>", "<bad>" or a connection string
    QTest::addColumn<bool>("server");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QString>("shown"); // part of the message
    QTest::newRow("a file") << "<good>" << false << true << "";
    QTest::newRow("no such file") << "<missing>" << false << false << "文件不存在";
    QTest::newRow("not ours") << "<bad>" << false << false << "不是本系统的数据库";
    QTest::newRow("server, password in it")
        << "host=/nonexistent-qorvel-socket dbname=x password=s3cret-pw" << true << false
        << "password=***";
    QTest::newRow("server, quoted password")
        << "host=/nonexistent-qorvel-socket password = 'a b s3cret-pw' dbname=x" << true << false
        << "password = ***";
    QTest::newRow("server URI")
        << "postgresql://qorvel:s3cret-pw@/x?host=/nonexistent-qorvel-socket" << true << false
        << "qorvel:***@";
}

void TestDataDb::givenLocation() {
    QFETCH(QString, given);
    QFETCH(bool, server);
    QFETCH(bool, opens);
    QFETCH(QString, shown);
    TestEnv env(false);
    QTemporaryDir other;
    // Beside the program and in the settings: other databases, never used.
    MakeDatabase(env.folder() + QStringLiteral("Data.mdb"));
    const QString stored = MakeDatabase(other.filePath(QStringLiteral("stored.mdb")));
    WriteSetting(QStringLiteral("DataBaseFilePath"), stored);
    WriteSetting(QStringLiteral("SqlUser"), QStringLiteral("sa"));
    const QByteArray before = ReadAll(Ini(env));
    if (given == QStringLiteral("<good>"))
        given = MakeDatabase(other.filePath(QStringLiteral("given.mdb")));
    if (given == QStringLiteral("<missing>")) given = other.filePath(QStringLiteral("none.mdb"));
    if (given == QStringLiteral("<bad>")) {
        given = other.filePath(QStringLiteral("notes.db"));
        QFile f(given);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a database at all");
    }
    UseDatabaseAt(given, server);
    const auto restore = qScopeGuard([] {
        UseDatabaseAt({});
        clsCurrentDb::reset();
    });

    QCOMPARE(CurrentDb().isOpen(), opens);

    QVERIFY(env.desk.inputBoxes.isEmpty());
    QCOMPARE(ReadAll(Ini(env)), before);
    if (opens) {
        QCOMPARE(CurrentDb().path(), given);
        QVERIFY(env.desk.messages.isEmpty());
        QVERIFY(!env.desk.ended);
        return;
    }
    QVERIFY(env.desk.ended);
    QCOMPARE(env.desk.messages.size(), 1);
    const QString prompt = env.desk.messages.first().prompt;
    QVERIFY2(prompt.contains(shown), qPrintable(prompt));
    QVERIFY2(!prompt.contains(QStringLiteral("s3cret")), qPrintable(prompt));
    if (!server) QVERIFY(prompt.contains(given));

    // Back to the search: the file beside the program again (the test
    // server takes its place in the server run).
    if (TestEnv::serverMode()) return;
    UseDatabaseAt({});
    clsCurrentDb::reset();
    env.desk.clearRecords();
    QVERIFY(CurrentDb().isOpen());
    QCOMPARE(CurrentDb().path(), env.folder() + QStringLiteral("Data.mdb"));
}

// The accepted path cannot be stored (a full disk): the database is still
// used, and the user is told that the next start will ask again.
void TestDataDb::unsavedPathIsReported() {
    TestEnv env(false);
    const QString app = env.folder() + QStringLiteral("small");
    QVERIFY(QDir().mkpath(app));
    if (QProcess::execute(QStringLiteral("mount"),
                          {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                           QStringLiteral("size=64k"), QStringLiteral("tmpfs"), app}) != 0)
        QSKIP("cannot mount a small tmpfs here (needs root); the full-disk write is not tested");
    const auto unmount = qScopeGuard([&] {
        QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), app});
    });
    SetAppFolderForTesting(app);
    QTemporaryDir other;
    const QString good = MakeDatabase(other.filePath(QStringLiteral("Data.mdb")));
    {
        QFile filler(app + QStringLiteral("/filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size()) {
        }
    }
    env.desk.queueInput(good);
    QCOMPARE(LocateDatabase(), good);
    QVERIFY(!env.desk.ended);
    QCOMPARE(env.desk.messages.size(), 1);
    QVERIFY2(env.desk.lastPrompt().contains(QStringLiteral("没有保存")),
             qPrintable(env.desk.lastPrompt()));
    QVERIFY(env.desk.lastPrompt().contains(QStringLiteral("UserDefault.ini")));
}

void TestDataDb::semicolonsLeaveValuesAlone() {
    TestEnv env;
    CurrentDb().ExeSql(Fx(QStringLiteral("INSERT INTO 类型 (类型名称) VALUES (?)")),
                       {QStringLiteral("a;b;")});
    QCOMPARE(CurrentDb().lastAffected(), 1);
    auto rs = CurrentDb().OpenRecordset(
        FixtureSql(QStringLiteral("  Select 类型名称 From 类型 Where 类型名称=?;;  ")),
        {QStringLiteral("a;b;")});
    QCOMPARE(rs->RecordCount(), 1);
    QCOMPARE(rs->Fields(QStringLiteral("类型名称")).toString(), QStringLiteral("a;b;"));
    auto mid = CurrentDb().OpenRecordset(FixtureSql(QStringLiteral("Select ?; || ? As x")),
                                         {QStringLiteral(";"), QStringLiteral("x;")});
    QCOMPARE(mid->Fields(QStringLiteral("x")).toString(), QStringLiteral(";x;"));
    // ExeSql runs the text as given: a bad statement reaches the caller.
    QVERIFY_THROWS_EXCEPTION(DbError, CurrentDb().ExeSql(Fx(QStringLiteral("Select From Where"))));
}

void TestDataDb::cachedStatementsTakeNewValues() {
    TestEnv env;
    for (const char* name : {"甲", "乙", "丙"})
        CurrentDb().ExeSql(Fx(QStringLiteral("INSERT INTO 类型 (类型名称) VALUES (?)")),
                           {QString::fromUtf8(name)});
    for (const char* name : {"乙", "丙", "甲", "丁"}) {
        auto rs = CurrentDb().OpenRecordset(
            Fx(QStringLiteral("Select * From 类型 Where 类型名称=?")), {QString::fromUtf8(name)});
        QCOMPARE(rs->RecordCount(), QString::fromUtf8(name) == QStringLiteral("丁") ? 0 : 1);
        if (rs->RecordCount() == 1)
            QCOMPARE(rs->Fields(QStringLiteral("类型名称")).toString(), QString::fromUtf8(name));
    }
    CurrentDb().ExeSql(Fx(QStringLiteral("DELETE FROM 类型 WHERE 类型名称<>?")),
                       {QStringLiteral("甲")});
    QCOMPARE(CurrentDb().lastAffected(), 2);
    // Run again with too few values, a kept statement must not fall back on
    // the values of its last run.
    QVERIFY_THROWS_EXCEPTION(
        DbError, CurrentDb().ExeSql(Fx(QStringLiteral("DELETE FROM 类型 WHERE 类型名称<>?"))));
    QCOMPARE(env.scalar(QStringLiteral("SELECT count(*) FROM 类型")).toInt(), 1);
}

void TestDataDb::transactionCommitsAndRollsBack() {
    TestEnv env;
    const Statement& insert = Fx(QStringLiteral("INSERT INTO 班级 (名称) VALUES (?)"));
    CurrentDb().Transaction([&] {
        CurrentDb().ExeSql(insert, {QStringLiteral("一班")});
        CurrentDb().Transaction([&] { CurrentDb().ExeSql(insert, {QStringLiteral("二班")}); });
        QVERIFY(CurrentDb().inTransaction());
    });
    QVERIFY(!CurrentDb().inTransaction());
    QCOMPARE(env.scalar(QStringLiteral("SELECT count(*) FROM 班级")).toInt(), 2);

    // A failure anywhere inside, even in a joined inner call, undoes all of it.
    QVERIFY_THROWS_EXCEPTION(DbError, CurrentDb().Transaction([&] {
        CurrentDb().ExeSql(insert, {QStringLiteral("三班")});
        CurrentDb().Transaction([&] {
            CurrentDb().ExeSql(insert, {QStringLiteral("四班")});
            CurrentDb().ExeSql(Fx(QStringLiteral("INSERT INTO 没有这个表 VALUES (1)")));
        });
    }));
    QVERIFY(!CurrentDb().inTransaction());
    QCOMPARE(env.scalar(QStringLiteral("SELECT count(*) FROM 班级")).toInt(), 2);
    // And the connection still works afterwards.
    CurrentDb().Transaction([&] { CurrentDb().ExeSql(insert, {QStringLiteral("五班")}); });
    QCOMPARE(env.scalar(QStringLiteral("SELECT count(*) FROM 班级")).toInt(), 3);
}

void TestDataDb::retryWhileBusy() {
    if (TestEnv::serverMode()) QSKIP("the file lock of another desktop");
    int calls = 0;
    RetryWhileBusy([&] {
        if (++calls < 3) throw DbError(QStringLiteral("busy"), true);
    });
    QCOMPARE(calls, 3);

    calls = 0;
    try {
        RetryWhileBusy([&] {
            ++calls;
            throw DbError(QStringLiteral("busy"), true);
        });
        QFAIL("a database busy past every retry must fail");
    } catch (const DbError& e) {
        QVERIFY(e.busy());
        QVERIFY(e.description().contains(QStringLiteral("数据库正忙")));
    }
    QVERIFY(calls > 1);

    calls = 0; // other errors are not retried
    QVERIFY_THROWS_EXCEPTION(DbError, RetryWhileBusy([&] {
                                 ++calls;
                                 throw DbError(QStringLiteral("bad"));
                             }));
    QCOMPARE(calls, 1);
}

// Another desktop holds the write lock for a moment: reads, statements, record
// set stores and transactions here wait for it instead of failing or getting
// lost. One phase per operation, each starting while the lock is held.
void TestDataDb::lockHeldBrieflyElsewhere() {
    if (TestEnv::serverMode()) QSKIP("the file lock of another desktop");
    TestEnv env;
    env.exec(QStringLiteral("INSERT INTO 类型 (类型名称) VALUES ('old')"));
    (void)CurrentDb();
    // Connections opened after this one must not disturb how it waits.
    QStringList extra;
    for (int i = 0; i < 100; ++i) {
        extra << QStringLiteral("extra_%1").arg(i);
        OpenSqliteConnection(env.dbPath(), extra.last());
    }
    auto rs = CurrentDb().OpenRecordset(Fx(QStringLiteral("Select * From 类型")));
    const std::function<void()> operations[] = {
        [] {
            CurrentDb().ExeSql(Fx(QStringLiteral("INSERT INTO 学校 (名称) VALUES (?)")),
                               {QStringLiteral("这里")});
        },
        [] {
            auto read = CurrentDb().OpenRecordset(Fx(QStringLiteral("Select * From 学校")));
            QVERIFY(read->RecordCount() >= 1);
        },
        [&] {
            rs->SetField(QStringLiteral("类型名称"), QStringLiteral("new"));
            rs->Update();
        },
        [] {
            CurrentDb().Transaction([] {
                CurrentDb().ExeSql(Fx(QStringLiteral("INSERT INTO 学校 (名称) VALUES (?)")),
                                   {QStringLiteral("事务")});
            });
        },
    };
    const int phases = static_cast<int>(std::size(operations));
    QSemaphore locked;
    QSemaphore next;
    const QString path = env.dbPath();
    QThread* other = QThread::create([&] {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "other");
            db.setDatabaseName(path);
            db.open();
            QSqlQuery q(db);
            for (int phase = 0; phase < phases; ++phase) {
                q.exec(QStringLiteral("BEGIN EXCLUSIVE"));
                q.exec(QStringLiteral("INSERT INTO 班级 (名称) VALUES ('别处')"));
                locked.release();
                QThread::msleep(300);
                q.exec(QStringLiteral("COMMIT"));
                next.acquire();
            }
            q.finish();
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("other"));
    });
    other->start();
    for (const auto& operation : operations) {
        locked.acquire();
        operation();
        next.release();
    }
    other->wait();
    delete other;
    for (const QString& name : std::as_const(extra)) {
        QSqlDatabase::database(name, false).close();
        QSqlDatabase::removeDatabase(name);
    }
    QCOMPARE(env.scalar(QStringLiteral("SELECT count(*) FROM 学校")).toInt(), 2);
    QCOMPARE(env.scalar(QStringLiteral("SELECT count(*) FROM 班级")).toInt(), phases);
    QCOMPARE(env.scalar(QStringLiteral("SELECT 类型名称 FROM 类型")).toString(),
             QStringLiteral("new"));
}

// Another desktop (a thread with a connection of its own) runs `begin` and
// the statements after it, lets `locked` go, holds the lock for holdMs and
// commits; then runs `after`, if any. `where` is the file's path, or in
// server mode the server's connection string.
static QThread* HoldLockElsewhere(const QString& where, const QStringList& begin, int holdMs,
                                  QSemaphore& locked, std::function<void()> after = {}) {
    return QThread::create([=, &locked] {
        {
            QSqlDatabase db;
            if (TestEnv::serverMode()) {
                db = OpenServerConnection(where, QStringLiteral("holder"));
            } else {
                db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "holder");
                db.setDatabaseName(where);
                db.open();
            }
            QSqlQuery q(db);
            for (const QString& sql : begin)
                q.exec(sql);
            locked.release();
            QThread::msleep(unsigned(holdMs));
            q.exec(QStringLiteral("COMMIT"));
            q.finish();
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("holder"));
        if (after) after();
    });
}

void TestDataDb::waitCursorWhileLocked_data() {
    QTest::addColumn<int>("holdMs");
    QTest::addColumn<bool>("transaction");
    QTest::addColumn<QList<bool>>("shown");
    QTest::newRow("brief, statement") << 150 << false << QList<bool>{};
    QTest::newRow("brief, transaction") << 150 << true << QList<bool>{};
    QTest::newRow("long, statement") << 1500 << false << QList<bool>{true, false};
    QTest::newRow("long, transaction") << 1500 << true << QList<bool>{true, false};
}

// A desktop that waits long for another's lock shows the wait cursor once,
// and takes it away when the operation is over; a brief wait shows nothing.
// On the server the other holds a lock on the table written to.
void TestDataDb::waitCursorWhileLocked() {
    QFETCH(int, holdMs);
    QFETCH(bool, transaction);
    QFETCH(QList<bool>, shown);
    TestEnv env;
    (void)CurrentDb();
    QSemaphore locked;
    const bool server = TestEnv::serverMode();
    QThread* other = HoldLockElsewhere(
        server ? env.server() : env.dbPath(),
        server ? QStringList{QStringLiteral("BEGIN"),
                             QStringLiteral("LOCK TABLE \"学校\" IN EXCLUSIVE MODE")}
               : QStringList{QStringLiteral("BEGIN EXCLUSIVE")},
        holdMs, locked);
    other->start();
    locked.acquire();
    QList<bool> during;
    const auto write = [&] {
        CurrentDb().ExeSql(Fx(QStringLiteral("INSERT INTO 学校 (名称) VALUES (?)")),
                           {QStringLiteral("这里")});
        during = env.desk.waiting;
    };
    if (transaction)
        CurrentDb().Transaction(write);
    else
        write();
    other->wait();
    delete other;
    QCOMPARE(env.desk.waiting, shown);
    // A transaction keeps it shown while the rest of its work runs.
    if (transaction) QCOMPARE(during, shown.isEmpty() ? QList<bool>{} : QList<bool>{true});
    QCOMPARE(env.scalar(QStringLiteral("SELECT count(*) FROM 学校")).toInt(), 1);
}

void TestDataDb::turnHeldElsewhere_data() {
    QTest::addColumn<int>("turnMs");   // -1: for longer than anyone waits for a turn
    QTest::addColumn<bool>("polling"); // waiting by looking, as on a network share
    QTest::addColumn<QList<bool>>("shown");
    QTest::newRow("given back soon") << 350 << false << QList<bool>{};
    QTest::newRow("never given back") << -1 << false << QList<bool>{true, false};
    QTest::newRow("given back soon, looking") << 350 << true << QList<bool>{};
    QTest::newRow("never given back, looking") << -1 << true << QList<bool>{true, false};
}

// A desktop that cannot begin a write at once waits for its turn, which
// desktops take through locks on the file's lock page: here another desktop
// is queued before it. One that holds its place and never writes (stopped,
// say) delays the next writer for a while, with the wait cursor, but never
// stops it.
void TestDataDb::turnHeldElsewhere() {
    if (TestEnv::serverMode()) QSKIP("the file lock of another desktop");
    QFETCH(int, turnMs);
    QFETCH(bool, polling);
    QFETCH(QList<bool>, shown);
    TestEnv env;
    engine::SetTurnWaitingForTesting(polling ? engine::TurnWaiting::Polling
                                             : engine::TurnWaiting::Auto);
    const auto waiting =
        qScopeGuard([] { engine::SetTurnWaitingForTesting(engine::TurnWaiting::Auto); });
    if (!engine::TakesTurns(CurrentDb().connection()))
        QSKIP("this file system has no locks of an open file");
    const int fd = ::open(QFile::encodeName(env.dbPath()).constData(), O_RDWR | O_CLOEXEC);
    QVERIFY(fd >= 0);
    const auto cleanup = qScopeGuard([fd] { ::close(fd); });
    struct flock turn {};
    turn.l_type = F_WRLCK;
    turn.l_whence = SEEK_SET;
    turn.l_start = engine::turns::kSlots + 7;
    turn.l_len = 1;
    QCOMPARE(::fcntl(fd, F_OFD_SETLK, &turn), 0);
    // The other desktop writes for a moment, so this one has to wait.
    QSemaphore locked;
    const QString path = env.dbPath();
    QThread* other = HoldLockElsewhere(path, {QStringLiteral("BEGIN IMMEDIATE")}, 150, locked, [=] {
        if (turnMs < 0) return;
        QThread::msleep(unsigned(turnMs - 150));
        struct flock back = turn;
        back.l_type = F_UNLCK;
        ::fcntl(fd, F_OFD_SETLK, &back);
    });
    other->start();
    locked.acquire();
    QElapsedTimer clock;
    clock.start();
    CurrentDb().Transaction([] {
        CurrentDb().ExeSql(Fx(QStringLiteral("INSERT INTO 学校 (名称) VALUES (?)")),
                           {QStringLiteral("这里")});
    });
    const qint64 waited = clock.elapsed();
    other->wait();
    delete other;
    QCOMPARE(env.scalar(QStringLiteral("SELECT count(*) FROM 学校")).toInt(), 1);
    QCOMPARE(env.desk.waiting, shown);
    if (turnMs >= 0) {
        QVERIFY2(waited >= turnMs - 50, "the writer did not wait for its turn");
        QVERIFY2(waited < 1500, "the writer waited on after its turn came");
    } else {
        QVERIFY2(waited >= 1500, "the writer did not wait for its turn");
        QVERIFY2(waited < 4500, "a turn never given back held the writer up to its timeout");
    }
}

// Another desktop in the middle of a write transaction holds up this one's
// transaction until it commits, but not its reads, which see what was
// committed before.
void TestDataDb::readsPassAnotherWriteTransaction() {
    if (TestEnv::serverMode()) QSKIP("the file lock of another desktop");
    TestEnv env;
    (void)CurrentDb();
    QSemaphore locked;
    const QString path = env.dbPath();
    constexpr int holdMs = 1000;
    QThread* other = HoldLockElsewhere(path,
                                       {QStringLiteral("BEGIN IMMEDIATE"),
                                        QStringLiteral("INSERT INTO 学校 (名称) VALUES ('别处')")},
                                       holdMs, locked);
    other->start();
    locked.acquire();
    QElapsedTimer clock;
    clock.start();
    auto rs = CurrentDb().OpenRecordset(Fx(QStringLiteral("Select 名称 From 学校")));
    QCOMPARE(rs->RecordCount(), 0);
    QVERIFY2(clock.elapsed() < holdMs / 2, "a read waited for another desktop's transaction");
    CurrentDb().Transaction([] {
        CurrentDb().ExeSql(Fx(QStringLiteral("INSERT INTO 学校 (名称) VALUES (?)")),
                           {QStringLiteral("这里")});
    });
    QVERIFY(clock.elapsed() >= holdMs / 2);
    other->wait();
    delete other;
    QCOMPARE(env.scalar(QStringLiteral("SELECT count(*) FROM 学校")).toInt(), 2);
}

void TestDataDb::resetClosesTheConnection() {
    TestEnv env;
    QVERIFY(!clsCurrentDb::exists());
    (void)CurrentDb();
    QVERIFY(clsCurrentDb::exists());
    clsCurrentDb::reset();
    QVERIFY(!clsCurrentDb::exists());
    // The next use opens it again.
    CurrentDb().ExeSql(Fx(QStringLiteral("INSERT INTO 类型 (类型名称) VALUES (?)")),
                       {QStringLiteral("x")});
    QCOMPARE(env.scalar(QStringLiteral("SELECT count(*) FROM 类型")).toInt(), 1);
}

QTEST_MAIN(TestDataDb)
#include "tst_data_db.moc"
