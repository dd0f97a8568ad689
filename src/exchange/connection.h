#pragma once
// The database the exchange services read and write: in the program the one
// connection of clsCurrentDb, in the command-line tool a file it opens itself.
// Either way every write runs in one write transaction.

#include <QSqlDatabase>
#include <QString>

#include <functional>

namespace qorvel::exchange {

class Connection {
public:
    virtual ~Connection();
    virtual QSqlDatabase database() = 0;
    // Runs work in one write transaction; rolled back when work throws.
    virtual void transaction(const std::function<void()>& work) = 0;
};

// The program's connection (clsCurrentDb).
class CurrentDbConnection : public Connection {
public:
    QSqlDatabase database() override;
    void transaction(const std::function<void()>& work) override;
};

// A database file opened with the program's connection settings. Throws
// DbError when the file is missing or is not one of our databases.
class FileConnection : public Connection {
public:
    explicit FileConnection(const QString& path);
    ~FileConnection() override;
    FileConnection(const FileConnection&) = delete;
    FileConnection& operator=(const FileConnection&) = delete;
    QSqlDatabase database() override;
    void transaction(const std::function<void()>& work) override;

private:
    void Close();
    QString m_name;
};

} // namespace qorvel::exchange
