#pragma once
// A PostgreSQL server instead of the file, for sites with many desktops.
// UserDefault.ini names it under DatabaseServer: a libpq connection string
// ("host=db1 dbname=qorvel user=qorvel") or a service name from the service
// file. The password never goes there; libpq finds it in the password file,
// the service file or the environment.

#include <QSqlDatabase>
#include <QString>

namespace qorvel {

inline constexpr const char* kDatabaseServerKey = "DatabaseServer";
// How long a statement on the server waits for a lock another connection
// holds before it is refused as busy.
inline constexpr int kServerLockTimeoutMs = 5000;

// The server the program uses, or empty text for the file.
QString DatabaseServerSetting();
// Tests name a server without a settings file; empty text gives the file again.
void SetDatabaseServerForTesting(const QString& conninfo);

// A connection string libpq takes: a bare service name becomes "service=NAME";
// a URI becomes key=value pairs. Throws DbError when libpq cannot read it.
QString NormalizeConnInfo(const QString& conninfo);
// The connection string fit to print: a password given in it shows as "***".
QString ConnInfoForDisplay(const QString& conninfo);
// Opens a connection through Qt's PostgreSQL driver. Throws DbError with the
// server's reason.
QSqlDatabase OpenServerConnection(const QString& conninfo, const QString& connectionName);
// The session settings every server connection of the program takes (the
// lock timeout among them); OpenServerConnection gives them, a connection
// opened again takes them anew. Throws DbError.
void PrepareServerSession(const QSqlDatabase& db);
// True when the server's database holds our tables.
bool ServerHasSchema(const QSqlDatabase& db);
// True when the server's database holds that table or view.
bool ServerTableExists(const QSqlDatabase& db, const QString& table);
// True when the connection to the server is known to be broken.
bool ServerConnectionBroken(const QSqlDatabase& db);
// Creates the tables, indexes and saved queries in an empty server database,
// in one transaction. Throws DbError.
void CreateServerSchema(const QSqlDatabase& db);

// Removes every table, view and helper CreateServerSchema made (a database
// left half made). Errors are ignored.
void DropServerSchema(const QSqlDatabase& db);

struct CopiedTable {
    QString table;
    qint64 rows = 0;
};
// Copies every table of a database file into an empty server database, in one
// transaction with the schema: every row in stored order, auto-numbers as
// they were, the counters continuing after the highest number the file ever
// gave, exam numbers as the program stores them, passwords kept in the clear
// as their hashes. Notes, when given, gets a line for what was changed and
// for each people key the rows break (left out, as --upgrade does). Throws DbError naming the
// table, row and column it cannot copy; then nothing is left on the server.
QList<CopiedTable> CopyFileToServer(const QSqlDatabase& file, const QSqlDatabase& server,
                                    QStringList* notes = nullptr);

} // namespace qorvel
