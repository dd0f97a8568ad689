#include "data/currentdb.h"
#include "data/engine.h"

#include "data/pq.h"
#include "data/roles.h"
#include "data/server.h"
#include "data/sqlutil.h"
#include "data/writable.h"

#include "base/desktop.h"
#include "base/messages.h"
#include "base/settings.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

namespace qorvel {

namespace {

std::unique_ptr<clsCurrentDb>& Slot() {
    static std::unique_ptr<clsCurrentDb> slot;
    return slot;
}

bool FileExists(const QString& path) {
    const QFileInfo info(path);
    return !path.isEmpty() && info.exists() && info.isFile();
}

constexpr int kBusyTimeoutMs = 5000;
// The last path that was accepted but did not open as a database.
constexpr const char* kFailedPathKey = "FailedDataBaseFilePath";
constexpr int kBusyRetries = 4;

void ExecRaw(const QSqlDatabase& db, const QString& sql) {
    // The driver counts a connection to the server that broke as closed.
    if (IsServer(db) && !db.isOpen())
        throw DbError(QStringLiteral("数据库连接已断开"), false, true);
    if (pq::Usable(db)) {
        pq::Command(db, sql);
        return;
    }
    QSqlQuery q(db);
    if (!q.exec(sql)) ThrowSqlError(q.lastError());
    q.finish();
}

// The wait cursor while the program waits for another desktop's lock: shown
// once a statement has waited half a second, taken away when the operation
// that waited (every retry and, for a transaction, all of it) is over.
int g_waitDepth = 0;
bool g_waitShown = false;

void ShowLongWait() {
    if (g_waitDepth == 0 || g_waitShown) return;
    g_waitShown = true;
    desktop().showWaiting(true);
}

class WaitScope {
public:
    WaitScope() { ++g_waitDepth; }
    ~WaitScope() {
        if (--g_waitDepth > 0 || !g_waitShown) return;
        g_waitShown = false;
        desktop().showWaiting(false);
    }
    WaitScope(const WaitScope&) = delete;
    WaitScope& operator=(const WaitScope&) = delete;
};

// The first value of a statement in the server's text (null without a row).
QVariant ServerValue(const QSqlDatabase& db, const QString& sql, const QVariantList& params = {}) {
    QVariant first;
    if (pq::Usable(db)) {
        pq::Exec(db, sql, params, &first);
        return first;
    }
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(sql)) ThrowSqlError(q.lastError());
    ExecBound(q, params);
    if (q.next()) first = q.value(0);
    q.finish();
    return first;
}

const QString kCommitUnknown =
    QStringLiteral("提交时与数据库服务器的连接中断,无法确认数据是否已经保存,请检查后再试");

// A ";" inside a quoted text or name is part of it and stays.
QString CleanStatement(const QString& sql) {
    const QString trimmed = sql.trimmed();
    QString s;
    s.reserve(trimmed.size());
    QChar quote;
    for (const QChar c : trimmed) {
        if (!quote.isNull()) {
            if (c == quote) quote = QChar();
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`')) {
            quote = c;
        } else if (c == QLatin1Char('[')) {
            quote = QLatin1Char(']');
        } else if (c == QLatin1Char(';')) {
            continue;
        }
        s += c;
    }
    return s;
}

} // namespace

// --- locating the file -------------------------------------------------------

namespace {
struct GivenDatabase {
    QString location;
    bool server = false;
};
GivenDatabase& Given() {
    static GivenDatabase given;
    return given;
}
} // namespace

void UseDatabaseAt(const QString& location, bool server) {
    Given() = GivenDatabase{location, server && !location.isEmpty()};
}

QString LocateDatabase() {
    // A server named in the settings is the database; no file is looked for.
    const QString server = DatabaseServerSetting();
    if (!server.isEmpty()) return server;
    // An installed program's folder holds no database.
    const QString local = AppFolder() + QStringLiteral("Data.mdb");
    if (!IsInstalled() && FileExists(local)) return local;

    QString path = ReadSetting(QStringLiteral("DataBaseFilePath"));
    if (!FileExists(path)) path.clear();
    if (!path.isEmpty()) return path;

    // A path that was accepted before but did not open is offered again.
    const QString failed = ReadSetting(QString::fromLatin1(kFailedPathKey));
    path = failed;
    for (;;) {
        if (path.isEmpty()) path = DefaultNetworkDatabasePath();
        const std::optional<QString> answer = desktop().inputBox(
            QStringLiteral("程序同一目录下没有对应数据库,请输入数据位置!"), MessageCaption(), path);
        const QString typed = answer ? answer->trimmed() : QString();
        if (typed.isEmpty()) {
            desktop().endProgram();
            return {};
        }
        path = typed;
        if (FileExists(path)) break;
    }
    bool saved = WriteSetting(QStringLiteral("DataBaseFilePath"), path);
    if (saved && !failed.isEmpty()) saved = WriteSetting(QString::fromLatin1(kFailedPathKey), {});
    if (!saved)
        ShowMessage(QStringLiteral("数据库位置没有保存,下次启动时需要重新输入。") +
                    SettingsError());
    return path;
}

// --- connection --------------------------------------------------------------

QSqlDatabase OpenSqliteConnection(const QString& path, const QString& connectionName,
                                  const std::function<void(const QSqlDatabase&)>& beforeChanges) {
    if (QSqlDatabase::contains(connectionName)) QSqlDatabase::removeDatabase(connectionName);
    QString reason;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs));
        if (!db.open()) {
            reason = db.lastError().text();
        } else {
            try {
                if (beforeChanges) beforeChanges(db);
                // A rollback journal: WAL needs shared memory, which a network
                // file system does not give.
                // Another desktop writing at this moment only delays the start.
                RetryWhileBusy([&] { ExecRaw(db, QStringLiteral("PRAGMA journal_mode=DELETE")); });
                ExecRaw(db, QStringLiteral("PRAGMA synchronous=FULL"));
                ExecRaw(db, QStringLiteral("PRAGMA busy_timeout=%1").arg(kBusyTimeoutMs));
                engine::InstallFairBusyHandler(db, kBusyTimeoutMs);
                engine::SetLongWaitObserver(&ShowLongWait);
                return db;
            } catch (const DbError& e) {
                reason = e.description();
            }
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(connectionName);
    throw DbError(reason);
}

namespace {
// Inside a server transaction a failed statement has ended the transaction:
// only the whole transaction can be tried again.
bool g_wholeTransactionRetry = false;
} // namespace
QString DatabaseFileProblem(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("无法读取文件: ") + file.errorString();
    const QByteArray header = file.read(100);
    const qint64 size = file.size();
    const auto be = [&](int at, int bytes) {
        quint64 v = 0;
        for (int i = 0; i < bytes; ++i)
            v = (v << 8) | static_cast<quint8>(header.at(at + i));
        return v;
    };
    if (header.size() < 100 || !header.startsWith(QByteArrayLiteral("SQLite format 3\0")))
        return QStringLiteral("该文件不是本系统的数据库");
    quint64 pageSize = be(16, 2);
    if (pageSize == 1) pageSize = 65536;
    if (pageSize < 512 || pageSize > 65536 || (pageSize & (pageSize - 1)) != 0)
        return QStringLiteral("数据库文件头已损坏");
    // An interrupted transaction's journal beside it restores the file when
    // it is opened; the length is only judged without one.
    if (QFileInfo(path + QStringLiteral("-journal")).size() > 0) return {};
    quint64 pages = be(28, 4);
    // The page count is only valid when written by the same change as the
    // change counter; older writers leave it stale.
    if (be(92, 4) != be(24, 4)) pages = 0;
    const quint64 expected = pages * pageSize;
    if (static_cast<quint64>(size) < expected || size % static_cast<qint64>(pageSize) != 0)
        return QStringLiteral("数据库文件不完整(长 %1 字节,应为 %2 字节),可能已损坏")
            .arg(size)
            .arg(expected ? expected : (size / pageSize + 1) * pageSize);
    return {};
}

QSqlDatabase OpenOurDatabase(const QString& path, const QString& connectionName) {
    const QString problem = DatabaseFileProblem(path);
    if (!problem.isEmpty()) throw DbError(problem);
    // A file that opens but is not one of our databases is no connection; it
    // is refused before any setting changes it.
    return OpenSqliteConnection(path, connectionName, [](const QSqlDatabase& db) {
        int tables = 0;
        RetryWhileBusy([&] {
            QSqlQuery q(db);
            if (!q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master "
                                       "WHERE type='table' AND name='试卷'")))
                ThrowSqlError(q.lastError());
            tables = q.next() ? q.value(0).toInt() : 0;
            q.finish();
        });
        if (tables == 0) throw DbError(QStringLiteral("该文件不是本系统的数据库"));
    });
}

QStringList CheckDatabaseIntegrity(const QString& path) {
    if (!FileExists(path)) throw DbError(QStringLiteral("文件不存在: ") + path);
    const QString name = QStringLiteral("qorvel-integrity-check");
    QStringList found;
    QString reason;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(
            QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs));
        if (!db.open()) {
            reason = db.lastError().text();
        } else {
            QSqlQuery q(db);
            if (!q.exec(QStringLiteral("PRAGMA integrity_check"))) reason = q.lastError().text();
            while (q.next())
                found << q.value(0).toString();
            q.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    if (!reason.isEmpty()) throw DbError(reason);
    return found;
}

void RetryWhileBusy(const std::function<void()>& fn) {
    const WaitScope scope;
    for (int attempt = 0;; ++attempt) {
        try {
            fn();
            return;
        } catch (const DbError& e) {
            if (!e.busy() || e.timedOut() || g_wholeTransactionRetry) throw;
            ShowLongWait(); // the whole busy timeout has gone by
            if (attempt + 1 >= kBusyRetries)
                throw DbError(QStringLiteral("数据库正忙,请稍后再试"), true);
            // Each attempt already waited the busy timeout; a short pause more
            // lets another desktop finish its transaction.
            QThread::msleep(100U * static_cast<unsigned>(attempt + 1));
        }
    }
}

void ConnectionTransaction(const QSqlDatabase& db, const std::function<void()>& work) {
    const bool server = IsServer(db);
    if (server) {
        ExecRaw(db, QStringLiteral("BEGIN"));
    } else {
        // Waits its turn with the desktops, as the database object's do.
        RetryWhileBusy([&] {
            const engine::BeginScope beginning(db);
            ExecRaw(db, QStringLiteral("BEGIN IMMEDIATE"));
        });
    }
    try {
        work();
        // A busy COMMIT leaves the file's transaction open to try again; the
        // server has rolled its transaction back by then, so a second COMMIT
        // there would report work that is lost as stored.
        if (server)
            ExecRaw(db, QStringLiteral("COMMIT"));
        else
            RetryWhileBusy([&] { ExecRaw(db, QStringLiteral("COMMIT")); });
    } catch (...) {
        try {
            ExecRaw(db, QStringLiteral("ROLLBACK"));
        } catch (const DbError&) {
            // Nothing more to undo: the transaction is already gone.
        }
        throw;
    }
}

// --- the database object -----------------------------------------------------

clsCurrentDb& clsCurrentDb::instance() {
    auto& slot = Slot();
    if (!slot) {
        slot.reset(new clsCurrentDb());
        slot->Class_Initialize();
    }
    return *slot;
}

bool clsCurrentDb::exists() {
    return static_cast<bool>(Slot());
}

void clsCurrentDb::reset() {
    Slot().reset();
}

clsCurrentDb::clsCurrentDb() : m_connectionName(QStringLiteral("qorvel-current-db")) {}

clsCurrentDb::~clsCurrentDb() {
    Class_Terminate();
}

void clsCurrentDb::Class_Initialize() {
    QString reason;
    try {
        const GivenDatabase& given = Given();
        m_server = given.location.isEmpty() ? DatabaseServerSetting()
                                            : (given.server ? given.location : QString());
        if (!m_server.isEmpty()) {
            // A server named in the settings takes the place of the file.
            m_path = m_server;
            QString problem;
            bool ours = false;
            {
                const QSqlDatabase db = OpenServerConnection(m_server, m_connectionName);
                pq::SetLongWaitObserver(&ShowLongWait);
                ours = ServerHasSchema(db);
                if (ours) {
                    // What this desktop may do is the server's to say.
                    const DatabaseRights rights = RightsOf(db);
                    m_examsOnly = rights == DatabaseRights::ExamRoom;
                    if (rights == DatabaseRights::None) {
                        ours = false;
                        reason = QStringLiteral(
                            "数据库角色没有使用本系统的权限,请数据库的所有者用 "
                            "qorvel-newdb --server CONNINFO --grant ROLE room|staff 授权");
                    } else {
                        // A room role opens no table: it stores answers
                        // through the room's functions.
                        problem = m_examsOnly ? ServerRoomWriteProblem(db) : ServerWriteProblem(db);
                    }
                } else {
                    // A role sees no table of a schema it may not use.
                    reason =
                        QStringLiteral("该数据库不是本系统的数据库,或者数据库角色没有使用它的权限");
                }
            }
            if (ours) {
                Unwritable(problem);
                return;
            }
        } else {
            m_path = given.location.isEmpty() ? LocateDatabase() : given.location;
            if (m_path.isEmpty()) return; // the user gave up; the program has ended
            if (!FileExists(m_path)) {
                reason = QStringLiteral("文件不存在");
            } else {
                OpenOurDatabase(m_path, m_connectionName);
                Unwritable(DatabaseFileWriteProblem(m_path));
                return;
            }
        }
    } catch (const DbError& e) {
        reason = e.description();
    }

    Class_Terminate();
    if (!Given().location.isEmpty()) {
        // The tool's own choice: the settings stay as they are.
        const QString shown = m_server.isEmpty() ? m_path : ConnInfoForDisplay(m_server);
        PlainMessage(QStringLiteral("无法打开数据库 ") + shown + QStringLiteral(": ") +
                     (m_server.isEmpty() ? reason : ConnInfoForDisplay(reason)));
        desktop().endProgram(1);
        return;
    }
    // A path from the settings or the input box that does not open is not
    // kept: the next start asks again, offering it.
    // A server that does not answer stays named: it is no path to ask for.
    if (m_server.isEmpty() && !m_path.isEmpty() &&
        m_path != AppFolder() + QStringLiteral("Data.mdb")) {
        WriteSetting(QStringLiteral("DataBaseFilePath"), QString());
        WriteSetting(QString::fromLatin1(kFailedPathKey), m_path);
    }
    WriteSetting(QStringLiteral("SqlUser"), QString());
    WriteSetting(QStringLiteral("SqlPSW"), QString());
    WriteSetting(QStringLiteral("SqlServer"), QString());
    // A password given in the connection string is nobody's to read, also
    // where the server's reason quotes it.
    const auto shown = [&](const QString& text) {
        return m_server.isEmpty() ? text : ConnInfoForDisplay(text);
    };
    PlainMessage(QStringLiteral("无法打开数据库 ") + shown(m_path) + QStringLiteral(": ") +
                 shown(reason));
    desktop().endProgram();
}

// A database that opens but takes no write would fail every student's 提交
// after the exam: it is reported now, before anyone signs in, and the
// program ends. The stored path stays: it is the right database.
void clsCurrentDb::Unwritable(const QString& problem) {
    if (problem.isEmpty()) return;
    Class_Terminate();
    const QString shown = m_server.isEmpty() ? m_path : ConnInfoForDisplay(m_server);
    PlainMessage(QStringLiteral("数据库 %1 无法写入: %2。\n考生的答案和成绩都无法保存,"
                                "请让管理员改正后再启动本程序。")
                     .arg(shown, problem));
    desktop().endProgram();
}

void clsCurrentDb::Class_Terminate() {
    ForgetStatementCache(m_connectionName);
    if (QSqlDatabase::contains(m_connectionName)) {
        {
            QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
            if (db.isOpen()) db.close();
        }
        QSqlDatabase::removeDatabase(m_connectionName);
    }
    m_depth = 0;
    m_examsOnly = false;
}

bool clsCurrentDb::isOpen() const {
    if (!QSqlDatabase::contains(m_connectionName)) return false;
    return QSqlDatabase::database(m_connectionName, false).isOpen();
}

QSqlDatabase clsCurrentDb::connection() const {
    // A server connection lost and not yet opened again is tried once more.
    if (!isOpen() && !m_server.isEmpty() && QSqlDatabase::contains(m_connectionName))
        const_cast<clsCurrentDb*>(this)->Reconnect();
    if (!isOpen()) throw DbError(QStringLiteral("数据库未连接"));
    return QSqlDatabase::database(m_connectionName, false);
}

std::unique_ptr<RecordSet> clsCurrentDb::OpenRecordset(const Statement& statement,
                                                       const QVariantList& params,
                                                       CursorType cursor, LockType lock) {
    (void)cursor; // every set is a client-side, fully fetched keyset
    return Open(statement.text(connection()), params, lock);
}

std::unique_ptr<RecordSet> clsCurrentDb::OpenRecordset(const QString& sql,
                                                       const QVariantList& params,
                                                       CursorType cursor, LockType lock) {
    (void)cursor;
    return Open(CleanStatement(sql), params, lock);
}

std::unique_ptr<RecordSet> clsCurrentDb::Open(const QString& text, const QVariantList& params,
                                              LockType lock) {
    const QSqlDatabase db = connection();
    std::unique_ptr<RecordSet> rs;
    Step([&] { RetryWhileBusy([&] { rs = RecordSet::open(db, text, params, lock); }); });
    return rs;
}

void clsCurrentDb::Step(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const DbError& e) {
        // The server went away (restarted): open the connection again once and
        // repeat the step. Inside a transaction the whole transaction repeats.
        if (!Reconnectable(e) || m_depth > 0 || !Reconnect()) throw;
        fn();
    }
}

bool clsCurrentDb::Reconnectable(const DbError& e) const {
    if (m_server.isEmpty()) return false;
    if (e.lost() || !isOpen()) return true;
    return ServerConnectionBroken(QSqlDatabase::database(m_connectionName, false));
}

bool clsCurrentDb::Reconnect() {
    ForgetStatementCache(m_connectionName);
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    db.close();
    if (!db.open()) return false;
    try {
        PrepareServerSession(db);
    } catch (const DbError&) {
        db.close();
        return false;
    }
    return true;
}

void clsCurrentDb::ExeSql(const Statement& statement, const QVariantList& params) {
    ExeSql(statement.text(connection()), params);
}

void clsCurrentDb::ExeSql(const QString& sql, const QVariantList& params) {
    if (!m_server.isEmpty() && m_depth == 0) {
        // On the server a statement on its own is a transaction of its own:
        // should the answer to its commit be lost, the commit is looked up
        // instead of the statement being run again.
        Transaction([&] { ExeSql(sql, params); });
        return;
    }
    const QSqlDatabase db = connection();
    Step([&] {
        RetryWhileBusy([&] {
            if (pq::Usable(db)) {
                m_lastAffected = pq::Exec(db, sql, params);
                return;
            }
            const auto query = CachedQuery(db, sql);
            QSqlQuery& q = *query;
            ExecBound(q, params);
            m_lastAffected = q.numRowsAffected();
            q.finish();
        });
    });
}

void clsCurrentDb::Transaction(const std::function<void()>& work) {
    const QSqlDatabase db = connection();
    if (m_depth > 0) {
        // Joins the transaction already running.
        ++m_depth;
        try {
            work();
        } catch (...) {
            --m_depth;
            throw;
        }
        --m_depth;
        return;
    }
    const WaitScope scope;
    if (!m_server.isEmpty()) {
        ServerTransaction(work);
        return;
    }
    RetryWhileBusy([&] {
        const engine::BeginScope beginning(db);
        ExecRaw(db, QStringLiteral("BEGIN IMMEDIATE"));
    });
    m_depth = 1;
    try {
        work();
        RetryWhileBusy([&] { ExecRaw(db, QStringLiteral("COMMIT")); });
    } catch (...) {
        m_depth = 0;
        try {
            ExecRaw(db, QStringLiteral("ROLLBACK"));
        } catch (const DbError&) {
            // Nothing more to undo: the transaction is already gone.
        }
        throw;
    }
    m_depth = 0;
}

// On the server rows are locked one by one; a transaction that meets another
// in a deadlock or a serialization failure is rolled back by the server and
// is run again from its start, a bounded number of times; a connection lost
// on the way is opened again once. One that waited the whole lock timeout for
// another desktop is refused at once. A commit whose answer is lost may have
// taken effect: the server is asked, and the transaction runs again only when
// it did not.
void clsCurrentDb::ServerTransaction(const std::function<void()>& work) {
    bool reconnected = false;
    for (int attempt = 0;; ++attempt) {
        const QSqlDatabase db = connection();
        bool committing = false;
        QVariant xid;
        int pid = 0;
        try {
            // The transaction's number, should the answer to its COMMIT be
            // lost; asked with the BEGIN, in the same message. (Every
            // transaction of the program writes, so it gets one anyway.)
            if (pq::Usable(db)) {
                xid = pq::Command(db, QStringLiteral("BEGIN; SELECT txid_current()"));
            } else {
                ExecRaw(db, QStringLiteral("BEGIN"));
                xid = ServerValue(db, QStringLiteral("SELECT txid_current()"));
            }
            pid = pq::BackendPid(db);
            m_depth = 1;
            g_wholeTransactionRetry = true;
            work();
            committing = true;
            ExecRaw(db, QStringLiteral("COMMIT"));
            g_wholeTransactionRetry = false;
            m_depth = 0;
            return;
        } catch (const DbError& e) {
            g_wholeTransactionRetry = false;
            m_depth = 0;
            const bool lost = Reconnectable(e);
            if (committing && lost) {
                switch (LostCommit(xid, pid)) {
                case CommitOutcome::Committed:
                    return;
                case CommitOutcome::Unknown:
                    throw DbError(kCommitUnknown);
                case CommitOutcome::Aborted:
                    // Nothing of it is stored: it runs again, on the
                    // connection opened to ask.
                    if (reconnected) throw;
                    reconnected = true;
                    continue;
                }
            }
            try {
                ExecRaw(db, QStringLiteral("ROLLBACK"));
            } catch (const DbError&) {
                // A lost connection took the transaction with it.
            }
            if (lost && !reconnected) {
                reconnected = true;
                if (Reconnect()) continue;
                throw;
            }
            if (!e.busy() || e.timedOut()) throw;
            if (attempt + 1 >= kBusyRetries)
                throw DbError(QStringLiteral("数据库正忙,请稍后再试"), true);
            QThread::msleep(20U * static_cast<unsigned>(attempt + 1));
        } catch (...) {
            g_wholeTransactionRetry = false;
            m_depth = 0;
            try {
                ExecRaw(db, QStringLiteral("ROLLBACK"));
            } catch (const DbError&) {
            }
            throw;
        }
    }
}

// The connection broke while the server had a COMMIT to answer; whether it
// took effect is asked on a connection opened again. xid is the transaction's
// number, pid the server process that ran it.
clsCurrentDb::CommitOutcome clsCurrentDb::LostCommit(const QVariant& xid, int pid) {
    if (xid.isNull()) return CommitOutcome::Unknown;
    ShowLongWait();
    // A server restarting takes a moment to take connections again.
    bool connected = false;
    for (int i = 0; i < 20 && !connected; ++i) {
        if (i > 0) QThread::msleep(250);
        connected = Reconnect();
    }
    if (!connected) return CommitOutcome::Unknown;
    try {
        const QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        // The old session may still be there (a connection lost on the way,
        // not the server): its commit comes, or nothing does.
        const auto settle = [&](int ms) {
            QString status;
            for (int waited = 0;; waited += 50) {
                status =
                    ServerValue(db, QStringLiteral("SELECT txid_status($1)"), {xid}).toString();
                if (status != QLatin1String("in progress") || waited >= ms) return status;
                QThread::msleep(50);
            }
        };
        QString status = settle(2000);
        if (status == QLatin1String("in progress") && pid > 0) {
            // Still waiting for a COMMIT that never reached it: that session
            // is ended, which rolls the transaction back. Only while it still
            // runs this very transaction (a process number is used again).
            ServerValue(db,
                        QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                                       "WHERE pid = $1 AND backend_xid::text::bigint = "
                                       "$2::bigint % 4294967296"),
                        {pid, xid});
            status = settle(3000);
        }
        if (status == QLatin1String("committed")) return CommitOutcome::Committed;
        if (status == QLatin1String("aborted")) return CommitOutcome::Aborted;
    } catch (const DbError&) {
        // Asking failed too: nobody can tell.
    }
    return CommitOutcome::Unknown;
}

} // namespace qorvel
