/*
 * CurrentDbConnection keeps no state and asks CurrentDb() on each call. FileConnection keeps only
 * the name of its Qt connection and looks the database up by it.
 */
#include "exchange/connection.h"

#include "data/currentdb.h"
#include "data/sqlutil.h"

#include <QFileInfo>
#include <QSqlQuery>

namespace qorvel::exchange {

Connection::~Connection() = default;

QSqlDatabase CurrentDbConnection::database() {
    return CurrentDb().connection();
}

void CurrentDbConnection::transaction(const std::function<void()>& work) {
    CurrentDb().Transaction(work);
}

// The name is fixed, so two of these objects alive at once would share one connection.
FileConnection::FileConnection(const QString& path)
    : m_name(QStringLiteral("qorvel-exchange-file")) {
    if (!QFileInfo(path).isFile()) throw DbError(QStringLiteral("文件不存在: ") + path);
    try {
        OpenOurDatabase(path, m_name);
    } catch (const DbError& e) {
        throw DbError(e.description() + QStringLiteral(": ") + path, e.busy());
    }
}

void FileConnection::Close() {
    // Makes a repeated Close do nothing.
    if (!QSqlDatabase::contains(m_name)) return;
    {
        // This handle must be gone before removeDatabase, which otherwise finds the connection
        // still in use; hence the inner scope.
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        if (db.isOpen()) db.close();
    }
    QSqlDatabase::removeDatabase(m_name);
}

FileConnection::~FileConnection() {
    Close();
}

QSqlDatabase FileConnection::database() {
    return QSqlDatabase::database(m_name, false);
}

void FileConnection::transaction(const std::function<void()>& work) {
    ConnectionTransaction(database(), work);
}

} // namespace qorvel::exchange
