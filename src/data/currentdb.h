#pragma once
// The single database object: finds Data.mdb and holds the one connection of
// the run. Data.mdb is an SQLite file; several desktops may share it over a
// network file system, so it uses a rollback journal, synchronous FULL, a busy
// timeout, and write transactions that take the write lock up front.

#include "data/catalogue.h"
#include "data/dberror.h"
#include "data/recordset.h"

#include <QSqlDatabase>
#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>

namespace qorvel {

// Beside the program, at the stored path, or asked for in the input box.
// Returns empty text when the user gave up (the program has been ended).
QString LocateDatabase();

// A command-line tool names its database itself: a file, or (server) a
// server's connection string. The database object then neither looks for
// one nor asks, and a database that does not open changes no setting.
// Empty text restores the search. Takes effect at the object's next creation.
void UseDatabaseAt(const QString& location, bool server = false);

class clsCurrentDb {
public:
    // The one instance, created (Class_Initialize) on first use.
    static clsCurrentDb& instance();
    static bool exists();
    // Destroys the instance (Class_Terminate); the next use creates it again.
    static void reset();

    ~clsCurrentDb();
    clsCurrentDb(const clsCurrentDb&) = delete;
    clsCurrentDb& operator=(const clsCurrentDb&) = delete;

    // A statement of the catalogue, in the text of the connection's engine.
    // Throws DbError.
    std::unique_ptr<RecordSet> OpenRecordset(const Statement& statement,
                                             const QVariantList& params = {},
                                             CursorType cursor = adOpenKeyset,
                                             LockType lock = adLockOptimistic);
    // A statement in the engine's own SQL; it is trimmed and every ";"
    // outside its quoted texts and names removed (values are bound, never
    // touched). Throws DbError.
    std::unique_ptr<RecordSet> OpenRecordset(const QString& sql, const QVariantList& params = {},
                                             CursorType cursor = adOpenKeyset,
                                             LockType lock = adLockOptimistic);
    // Runs a statement; rows and counts are discarded. Throws DbError.
    void ExeSql(const Statement& statement, const QVariantList& params = {});
    void ExeSql(const QString& sql, const QVariantList& params = {});
    // Rows changed by the last ExeSql.
    [[nodiscard]] int lastAffected() const { return m_lastAffected; }
    // Runs work inside one write transaction (BEGIN IMMEDIATE, retried while
    // another desktop holds the lock); rolled back when work throws.
    void Transaction(const std::function<void()>& work);
    [[nodiscard]] bool inTransaction() const { return m_depth > 0; }

    [[nodiscard]] bool isOpen() const;
    [[nodiscard]] QString path() const { return m_path; }
    // The server's connection string when the database is on a server.
    [[nodiscard]] QString server() const { return m_server; }
    // The connection's role is an exam-room desktop's (roles.h): it signs
    // students in and runs their exams through the server's functions, and
    // opens no table.
    [[nodiscard]] bool examsOnly() const { return m_examsOnly; }
    QSqlDatabase connection() const;

private:
    clsCurrentDb();
    void Class_Initialize();
    void Class_Terminate();
    void Unwritable(const QString& problem);
    void Step(const std::function<void()>& fn);
    bool Reconnectable(const DbError& e) const;
    bool Reconnect();
    void ServerTransaction(const std::function<void()>& work);
    enum class CommitOutcome { Committed, Aborted, Unknown };
    CommitOutcome LostCommit(const QVariant& xid, int pid);
    std::unique_ptr<RecordSet> Open(const QString& text, const QVariantList& params, LockType lock);
    QString m_path;
    QString m_server;
    QString m_connectionName;
    int m_depth = 0;
    int m_lastAffected = 0;
    bool m_examsOnly = false;
};

inline clsCurrentDb& CurrentDb() {
    return clsCurrentDb::instance();
}

// Opens an SQLite file with the settings every connection of the program uses
// (journal, synchronous, busy timeout). beforeChanges, when given, runs on
// the open connection before any setting is changed; it throws DbError to
// refuse the file untouched. Throws DbError.
QSqlDatabase
OpenSqliteConnection(const QString& path, const QString& connectionName,
                     const std::function<void(const QSqlDatabase&)>& beforeChanges = {});
// Empty text when the file's header is sound and the file is as long as its
// header says; otherwise why it is not. Reads only the header.
QString DatabaseFileProblem(const QString& path);
// Opens one of our database files as OpenSqliteConnection does, after the
// header check and the check that it holds our tables, so that a file cut
// short or another program's file is refused untouched. Throws DbError.
QSqlDatabase OpenOurDatabase(const QString& path, const QString& connectionName);
// SQLite's integrity check of the file, on a read-only connection: "ok"
// alone when nothing is wrong, otherwise what was found. Throws DbError.
QStringList CheckDatabaseIntegrity(const QString& path);
// Runs fn, retrying a bounded number of times while the database is busy.
void RetryWhileBusy(const std::function<void()>& fn);
// Runs work in one write transaction on a connection of its own (a tool's):
// on a file it takes the write lock up front, waiting while another desktop
// holds it; rolled back when work throws. Throws DbError.
void ConnectionTransaction(const QSqlDatabase& db, const std::function<void()>& work);

} // namespace qorvel
