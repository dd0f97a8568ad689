#include "data/server.h"

#include "data/dberror.h"
#include "data/pq.h"
#include "data/query.h"
#include "data/roles.h"
#include "data/schema.h"
#include "data/sqlutil.h"

#include "base/password.h"
#include "base/settings.h"
#include "base/textforms.h"

#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

#if defined(QORVEL_HAVE_LIBPQ)
#include <libpq-fe.h>
#endif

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

// A statement without values (a session setting, the schema's DDL, BEGIN).
void Exec(const QSqlDatabase& db, const QString& sql) {
    if (pq::Usable(db)) {
        pq::Command(db, sql);
        return;
    }
    QSqlQuery q(db);
    if (!q.exec(sql)) ThrowSqlError(q.lastError());
    q.finish();
}

// Ends a transaction that failed; a broken connection has none left.
void Rollback(const QSqlDatabase& db) {
    try {
        Exec(db, QStringLiteral("ROLLBACK"));
    } catch (const DbError&) {
    }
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
#if defined(QORVEL_HAVE_LIBPQ)
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(text.toUtf8().constData(), &error);
    if (options == nullptr) {
        const QString reason = error ? QString::fromUtf8(error).trimmed() : QString();
        PQfreemem(error);
        throw DbError(QStringLiteral("连接字符串无效: ") + reason);
    }
    QStringList pairs;
    for (PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
        if (o->val == nullptr) continue;
        QString value = QString::fromUtf8(o->val);
        value.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
        value.replace(QLatin1Char('\''), QLatin1String("\\'"));
        pairs << QString::fromUtf8(o->keyword) + QStringLiteral("='") + value + QLatin1Char('\'');
    }
    PQconninfoFree(options);
    return pairs.join(QLatin1Char(' '));
#else
    return text;
#endif
}

void PrepareServerSession(const QSqlDatabase& db) {
    Exec(db, QStringLiteral("SET client_min_messages = warning"));
    // A lock another desktop holds is waited for this long, then the
    // statement is refused, instead of holding this desktop up for as long
    // as the other keeps it.
    Exec(db, QStringLiteral("SET lock_timeout = %1").arg(kServerLockTimeoutMs));
}

QString ConnInfoForDisplay(const QString& conninfo) {
    // URI form: postgresql://user:secret@host/... (the user part ends where
    // libpq ends it, at "@" or "/"), and ?password=... or &password=... in it.
    static const QRegularExpression userInfo(QStringLiteral(R"((://[^:/@\s]*:)[^@/\s]*@)"));
    static const QRegularExpression query(QStringLiteral(R"(([?&]password=)[^&#\s]*)"),
                                          QRegularExpression::CaseInsensitiveOption);
    // key=value form: password='...' (quotes escaped by "\") or password=word;
    // libpq takes the word after blanks following "=" too.
    static const QRegularExpression pair(
        QStringLiteral(R"((?<![?&])(\bpassword\s*=\s*)('(?:[^'\\]|\\.)*'|\S*))"),
        QRegularExpression::CaseInsensitiveOption);
    QString shown = conninfo;
    shown.replace(userInfo, QStringLiteral("\\1***@"));
    shown.replace(query, QStringLiteral("\\1***"));
    shown.replace(pair, QStringLiteral("\\1***"));
    return shown;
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
    Query q(db, QStringLiteral("SELECT to_regclass('\"试卷\"') IS NOT NULL"));
    q.exec();
    return q.next() && q.value(0).toBool();
}

bool ServerTableExists(const QSqlDatabase& db, const QString& table) {
    const schema::Table* t = schema::FindTable(table);
    Query q(db, QStringLiteral("SELECT to_regclass($1::text) IS NOT NULL"));
    q.exec({QLatin1Char('"') + (t ? t->name : table) + QLatin1Char('"')});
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
        for (const QString& statement : schema::ServerStatements())
            Exec(db, statement);
        Exec(db, QStringLiteral("COMMIT"));
    } catch (...) {
        Rollback(db);
        throw;
    }
}

void DropServerSchema(const QSqlDatabase& db) {
    QSqlQuery q(db);
    q.exec(QStringLiteral("ROLLBACK"));
    schema::DropExamRoomObjects(db);
    const QList<schema::Table>& tables = schema::Tables();
    for (auto it = tables.crbegin(); it != tables.crend(); ++it)
        q.exec((it->savedQuery ? QStringLiteral("DROP VIEW IF EXISTS ")
                               : QStringLiteral("DROP TABLE IF EXISTS ")) +
               QLatin1Char('"') + it->name + QStringLiteral("\" CASCADE"));
    q.exec(QStringLiteral("DROP TABLE IF EXISTS qorvel_version"));
    q.exec(QStringLiteral("DROP FUNCTION IF EXISTS qorvel_keep_counter() CASCADE"));
    // What a database made before versions also had.
    q.exec(QStringLiteral("DROP COLLATION IF EXISTS nocase"));
}

namespace {
// Exam numbers enter the server as the program stores them: full-width
// forms folded, the blanks around them gone.
bool HoldsExamNumber(const QString& table, const QString& column) {
    return (table == QStringLiteral("学生") && column == QStringLiteral("考号")) ||
           (table == QStringLiteral("试卷Log") && column == QStringLiteral("学生ID")) ||
           (table == QStringLiteral("考试计时") && column == QStringLiteral("学生ID"));
}
// Passwords enter the server as the program would keep them after the next
// sign-in: a value the file still holds in the clear becomes its hash.
bool HoldsPassword(const QString& table, const QString& column) {
    return (table == QStringLiteral("教师") && column == QStringLiteral("教师口令")) ||
           (table == QStringLiteral("tblUser") && column == QStringLiteral("Password"));
}
} // namespace

QList<CopiedTable> CopyFileToServer(const QSqlDatabase& file, const QSqlDatabase& server,
                                    QStringList* notes) {
    QList<CopiedTable> copied;
    QStringList normalized;
    QStringList hashed;
    Exec(server, QStringLiteral("BEGIN"));
    try {
        // The people keys come after the rows, so that rows breaking one are
        // named instead of refusing the copy.
        for (const QString& statement : schema::ServerStatements(false))
            Exec(server, statement);
        for (const schema::Table& t : schema::Tables()) {
            if (t.savedQuery) continue;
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
            QList<const schema::Column*> cols;
            QString autoCol;
            for (const schema::Column& c : t.columns) {
                if (!present.contains(c.name.toLower())) continue;
                cols << &c;
                if (c.type == schema::Type::AutoNumber) autoCol = c.name;
            }
            qint64 changed = 0;
            qint64 clear = 0;
            if (!cols.isEmpty()) {
                QStringList bracketed, quoted, marks;
                for (const schema::Column* c : std::as_const(cols)) {
                    bracketed << QLatin1Char('[') + c->name + QLatin1Char(']');
                    quoted << QLatin1Char('"') + c->name + QLatin1Char('"');
                    marks << QStringLiteral("$%1").arg(marks.size() + 1);
                }
                QSqlQuery read(file);
                read.setForwardOnly(true);
                if (!read.exec(QStringLiteral("SELECT rowid, ") + bracketed.join(QLatin1Char(',')) +
                               QStringLiteral(" FROM [") + t.name +
                               QStringLiteral("] ORDER BY rowid")))
                    ThrowSqlError(read.lastError());
                Query write(server, QStringLiteral("INSERT INTO \"") + t.name +
                                        QStringLiteral("\" (") + quoted.join(QLatin1Char(',')) +
                                        QStringLiteral(") VALUES (") +
                                        marks.join(QLatin1Char(',')) + QLatin1Char(')'));
                while (read.next()) {
                    ++done.rows;
                    const QString where = QStringLiteral("表 %1 第 %2 行 (rowid %3)")
                                              .arg(t.name)
                                              .arg(done.rows)
                                              .arg(read.value(0).toLongLong());
                    QVariantList row;
                    for (int i = 0; i < cols.size(); ++i) {
                        QVariant v = read.value(i + 1);
                        if (v.typeId() == QMetaType::QString) {
                            const QString text = v.toString();
                            if (HoldsNul(text))
                                throw DbError(where +
                                              QStringLiteral(" 的列 %1 含有空字符 (U+0000),"
                                                             "服务器不能保存这样的文本,请先改正")
                                                  .arg(cols.at(i)->name));
                            if (HoldsExamNumber(t.name, cols.at(i)->name) &&
                                NormalizeExamNumber(text) != text) {
                                v = NormalizeExamNumber(text);
                                ++changed;
                            }
                            // An empty value is no password and stays so.
                            if (HoldsPassword(t.name, cols.at(i)->name) && !text.isEmpty() &&
                                !IsPasswordHash(text)) {
                                v = HashPassword(text);
                                ++clear;
                            }
                        }
                        row << v;
                    }
                    try {
                        write.exec(row);
                    } catch (const DbError& e) {
                        throw DbError(where + QStringLiteral(" 无法复制: ") + e.description());
                    }
                }
            }
            if (changed > 0) normalized << QStringLiteral("%1 %2 行").arg(t.name).arg(changed);
            if (clear > 0) hashed << QStringLiteral("%1 %2 行").arg(t.name).arg(clear);
            if (!autoCol.isEmpty()) {
                // Numbers the file handed out and then lost with their rows are
                // not given again either.
                QSqlQuery seq(file);
                qint64 highest = 0;
                seq.prepare(QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name=?"));
                seq.addBindValue(t.name);
                if (seq.exec() && seq.next()) highest = seq.value(0).toLongLong();
                if (highest > 0) {
                    Query set(server,
                              QStringLiteral(
                                  "SELECT setval(s, greatest($1::bigint, "
                                  "coalesce(pg_sequence_last_value(s), 0))) FROM "
                                  "(SELECT pg_get_serial_sequence($2, $3)::regclass AS s) AS q"));
                    set.exec(
                        {highest, QString(QLatin1Char('"') + t.name + QLatin1Char('"')), autoCol});
                }
            }
            copied << done;
        }
        QStringList unmade;
        const QStringList keys = schema::MakeServerPeopleKeys(server, unmade);
        if (notes) {
            if (!normalized.isEmpty())
                *notes << QStringLiteral("考号改为半角并去掉前后空白: ") +
                              normalized.join(QStringLiteral(", "));
            if (!hashed.isEmpty())
                *notes << QStringLiteral("明文保存的密码改存为散列值: ") +
                              hashed.join(QStringLiteral(", "));
            *notes << keys << unmade;
        }
        Exec(server, QStringLiteral("COMMIT"));
    } catch (...) {
        Rollback(server);
        throw;
    }
    return copied;
}

} // namespace qorvel
