#include "data/server.h"

#include "data/dberror.h"
#include "data/dialect.h"
#include "data/pq.h"
#include "data/sqlutil.h"

#include "base/settings.h"

#include <QSqlError>
#include <QSet>
#include <QSqlQuery>

namespace qorvel {

namespace {

QString& TestingServer() {
    static QString server;
    return server;
}
bool& TestingSet() {
    static bool set = false;
    return set;
}

void Exec(const QSqlDatabase& db, const QString& sql) {
    QSqlQuery q(db);
    if (!q.exec(sql)) ThrowSqlError(q.lastError());
    q.finish();
}

} // namespace

QString DatabaseServerSetting() {
    if (TestingSet()) return TestingServer();
    return ReadSetting(QString::fromLatin1(kDatabaseServerKey)).trimmed();
}

void SetDatabaseServerForTesting(const QString& conninfo) {
    TestingServer() = conninfo;
    TestingSet() = !conninfo.isEmpty();
}

QString NormalizeConnInfo(const QString& conninfo) {
    const QString text = conninfo.trimmed();
    if (!text.contains(QLatin1Char('=')) && !text.contains(QLatin1String("://")))
        return QStringLiteral("service=") + text;
    // Without libpq the driver cannot load either; it says so itself.
    if (!pq::Load()) return text;
    QStringList pairs;
    for (auto [keyword, value] : pq::ParseConnInfo(text)) {
        value.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
        value.replace(QLatin1Char('\''), QLatin1String("\\'"));
        pairs << keyword + QStringLiteral("='") + value + QLatin1Char('\'');
    }
    return pairs.join(QLatin1Char(' '));
}

void PrepareServerSession(const QSqlDatabase& db) {
    Exec(db, QStringLiteral("SET client_min_messages = warning"));
    // A lock another desktop holds is waited for this long, then the
    // statement is refused, instead of holding this desktop up for as long
    // as the other keeps it.
    Exec(db, QStringLiteral("SET lock_timeout = %1").arg(kServerLockTimeoutMs));
}

QSqlDatabase OpenServerConnection(const QString& conninfo, const QString& connectionName) {
    if (QSqlDatabase::contains(connectionName)) QSqlDatabase::removeDatabase(connectionName);
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")))
        throw DbError(QStringLiteral("缺少 PostgreSQL 驱动 (libqt6sql6-psql)"));
    const QString normalized = NormalizeConnInfo(conninfo);
    QString reason;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connectionName);
        // The driver passes its options on to libpq as they are; ";" would
        // become a blank, which no value of ours holds.
        db.setConnectOptions(normalized);
        if (db.open()) {
            try {
                PrepareServerSession(db);
                return db;
            } catch (const DbError& e) {
                reason = e.description();
            }
            db.close();
        } else {
            // libpq breaks its reasons over indented lines.
            reason = db.lastError().databaseText().simplified();
            if (reason.isEmpty()) reason = db.lastError().text();
        }
    }
    QSqlDatabase::removeDatabase(connectionName);
    throw DbError(reason);
}

bool ServerHasSchema(const QSqlDatabase& db) {
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT to_regclass('\"试卷\"') IS NOT NULL"))) ThrowSqlError(q.lastError());
    return q.next() && q.value(0).toBool();
}

bool ServerTableExists(const QSqlDatabase& db, const QString& table) {
    const pg::Table* t = pg::FindTable(table);
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT to_regclass(?) IS NOT NULL"));
    q.addBindValue(QLatin1Char('"') + (t ? t->name : table) + QLatin1Char('"'));
    if (!q.exec()) ThrowSqlError(q.lastError());
    return q.next() && q.value(0).toBool();
}

bool ServerConnectionBroken(const QSqlDatabase& db) {
    if (!db.isOpen()) return true;
    if (pq::HasHandle(db)) return pq::Broken(db);
    QSqlQuery q(db);
    return !q.exec(QStringLiteral("SELECT 1"));
}

void CreateServerSchema(const QSqlDatabase& db) {
    Exec(db, QStringLiteral("BEGIN"));
    try {
        for (const QString& statement : pg::SchemaStatements())
            Exec(db, statement);
        Exec(db, QStringLiteral("COMMIT"));
    } catch (...) {
        QSqlQuery q(db);
        q.exec(QStringLiteral("ROLLBACK"));
        throw;
    }
}

void DropServerSchema(const QSqlDatabase& db) {
    QSqlQuery q(db);
    q.exec(QStringLiteral("ROLLBACK"));
    const QList<pg::Table>& tables = pg::Tables();
    for (auto it = tables.crbegin(); it != tables.crend(); ++it)
        q.exec((it->view ? QStringLiteral("DROP VIEW IF EXISTS ") : QStringLiteral("DROP TABLE IF EXISTS ")) +
               QLatin1Char('"') + it->name + QStringLiteral("\" CASCADE"));
    q.exec(QStringLiteral("DROP FUNCTION IF EXISTS qorvel_keep_counter() CASCADE"));
    q.exec(QStringLiteral("DROP COLLATION IF EXISTS nocase"));
}

QList<CopiedTable> CopyFileToServer(const QSqlDatabase& file, const QSqlDatabase& server) {
    QList<CopiedTable> copied;
    Exec(server, QStringLiteral("BEGIN"));
    try {
        for (const QString& statement : pg::SchemaStatements())
            Exec(server, statement);
        for (const pg::Table& t : pg::Tables()) {
            if (t.view) continue;
            // The file's own columns of the table (an older file may lack one).
            QSet<QString> present;
            {
                QSqlQuery info(file);
                if (!info.exec(QStringLiteral("PRAGMA table_info([%1])").arg(t.name)))
                    ThrowSqlError(info.lastError());
                while (info.next())
                    present.insert(info.value(1).toString().toLower());
            }
            CopiedTable done{t.name, 0};
            QStringList cols;
            QString autoCol;
            for (const pg::Column& c : t.columns) {
                if (!present.contains(c.name.toLower())) continue;
                cols << c.name;
                if (c.type == 'a') autoCol = c.name;
            }
            if (!cols.isEmpty()) {
                QStringList bracketed, marks;
                for (const QString& c : std::as_const(cols)) {
                    bracketed << QLatin1Char('[') + c + QLatin1Char(']');
                    marks << QStringLiteral("?");
                }
                QSqlQuery read(file);
                read.setForwardOnly(true);
                if (!read.exec(QStringLiteral("SELECT ") + bracketed.join(QLatin1Char(',')) +
                               QStringLiteral(" FROM [") + t.name + QStringLiteral("] ORDER BY rowid")))
                    ThrowSqlError(read.lastError());
                QSqlQuery write(server);
                if (!write.prepare(pg::Translate(QStringLiteral("INSERT INTO [") + t.name +
                                                 QStringLiteral("] (") + bracketed.join(QLatin1Char(',')) +
                                                 QStringLiteral(") VALUES (") +
                                                 marks.join(QLatin1Char(',')) + QLatin1Char(')'))))
                    ThrowSqlError(write.lastError());
                while (read.next()) {
                    QVariantList row;
                    for (int i = 0; i < cols.size(); ++i)
                        row << read.value(i);
                    ExecBound(write, row);
                    ++done.rows;
                }
            }
            if (!autoCol.isEmpty()) {
                // Numbers the file handed out and then lost with their rows are
                // not given again either.
                QSqlQuery seq(file);
                qint64 highest = 0;
                seq.prepare(QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name=?"));
                seq.addBindValue(t.name);
                if (seq.exec() && seq.next())
                    highest = seq.value(0).toLongLong();
                if (highest > 0) {
                    QSqlQuery set(server);
                    set.prepare(QStringLiteral(
                        "SELECT setval(s, greatest(?, coalesce(pg_sequence_last_value(s), 0))) FROM "
                        "(SELECT pg_get_serial_sequence(?, ?)::regclass AS s) AS q"));
                    set.addBindValue(highest);
                    set.addBindValue(QLatin1Char('"') + t.name + QLatin1Char('"'));
                    set.addBindValue(autoCol);
                    if (!set.exec()) ThrowSqlError(set.lastError());
                }
            }
            copied << done;
        }
        Exec(server, QStringLiteral("COMMIT"));
    } catch (...) {
        QSqlQuery q(server);
        q.exec(QStringLiteral("ROLLBACK"));
        throw;
    }
    return copied;
}

} // namespace qorvel
