#include "data/sqlutil.h"

#include "data/engine.h"
#include "data/pq.h"

#include "base/textforms.h"

#include <QHash>

#include <memory>

namespace qorvel {

namespace {
// A server's error codes are five-character SQLSTATEs; SQLite's are numbers
// below 10000.
QString SqlState(const QSqlError& e) {
    const QString code = e.nativeErrorCode();
    return code.size() == 5 ? code : QString();
}
} // namespace

bool IsBusyError(const QSqlError& e) {
    const QString state = SqlState(e);
    if (!state.isEmpty())
        // Serialization failure, deadlock, lock not available: tried again.
        return state == QLatin1String("40001") || state == QLatin1String("40P01") ||
               state == QLatin1String("55P03");
    bool ok = false;
    const int code = e.nativeErrorCode().toInt(&ok);
    if (ok) {
        const int primary = code & 0xff;
        return primary == 5 || primary == 6; // SQLITE_BUSY, SQLITE_LOCKED
    }
    return e.databaseText().contains(QLatin1String("database is locked"), Qt::CaseInsensitive);
}

bool IsConnectionLost(const QSqlError& e) {
    const QString state = SqlState(e);
    // Connection exceptions, and the server shutting down or restarting.
    if (state.startsWith(QLatin1String("08")) || state == QLatin1String("57P01") ||
        state == QLatin1String("57P02") || state == QLatin1String("57P03"))
        return true;
    if (e.type() != QSqlError::ConnectionError && !state.isEmpty()) return false;
    const QString text = e.databaseText() + QLatin1Char(' ') + e.driverText();
    return text.contains(QLatin1String("server closed the connection"), Qt::CaseInsensitive) ||
           text.contains(QLatin1String("no connection to the server"), Qt::CaseInsensitive) ||
           text.contains(QLatin1String("terminating connection"), Qt::CaseInsensitive) ||
           text.contains(QLatin1String("connection to server"), Qt::CaseInsensitive) ||
           text.contains(QLatin1String("could not send data"), Qt::CaseInsensitive) ||
           text.contains(QLatin1String("could not receive data"), Qt::CaseInsensitive);
}

void ThrowSqlError(const QSqlError& e) {
    if (IsConnectionLost(e)) {
        QString text = e.databaseText();
        if (text.isEmpty()) text = e.text();
        throw DbError(QStringLiteral("数据库连接已断开: ") + text.trimmed(), false, true);
    }
    // Another desktop held a lock the whole lock timeout.
    if (SqlState(e) == QLatin1String("55P03"))
        throw DbError(QStringLiteral("数据库正忙,请稍后再试"), true, false, true);
    if (IsBusyError(e)) throw DbError(QStringLiteral("数据库正忙,请稍后再试"), true);
    QString text = e.databaseText();
    if (text.isEmpty()) text = e.text();
    const QString state = SqlState(e);
    if (state == QLatin1String("23505"))
        throw DbError(QStringLiteral("该记录已经存在,不能重复保存 (") + text + QLatin1Char(')'));
    if (!state.isEmpty() && IsConnectionLost(e))
        throw DbError(QStringLiteral("数据库连接已断开: ") + text, false, true);
    bool ok = false;
    const int code = state.isEmpty() ? e.nativeErrorCode().toInt(&ok) : 0;
    if (ok && (code & 0xff) == 19) // SQLITE_CONSTRAINT: the only ones are unique keys
        throw DbError(QStringLiteral("该记录已经存在,不能重复保存 (") + text + QLatin1Char(')'));
    throw DbError(QStringLiteral("数据库错误: ") + text);
}

namespace {

struct ConnectionCache {
    QString databaseName;
    QHash<QString, std::shared_ptr<QSqlQuery>> queries;
};

QHash<QString, ConnectionCache>& Caches() {
    // Never destroyed: the database object may be torn down by a static
    // destructor at exit, after a static cache here would already be gone.
    static auto* caches = new QHash<QString, ConnectionCache>;
    return *caches;
}

std::shared_ptr<QSqlQuery> Prepare(const QSqlDatabase& db, const QString& sql) {
    auto q = std::make_shared<QSqlQuery>(db);
    q->setForwardOnly(true);
    if (!q->prepare(sql)) ThrowSqlError(q->lastError());
    return q;
}

} // namespace

std::shared_ptr<QSqlQuery> CachedQuery(const QSqlDatabase& db, const Statement& statement) {
    return CachedQuery(db, statement.text(db));
}

std::shared_ptr<QSqlQuery> CachedQuery(const QSqlDatabase& db, const QString& sql) {
    // Only the database object's connection lives long enough to be worth it;
    // other connections get a fresh statement each time.
    const QString name = db.connectionName();
    auto& caches = Caches();
    if (name != QLatin1String(kCurrentDbConnection)) return Prepare(db, sql);
    ConnectionCache& cache = caches[name];
    if (cache.databaseName != db.databaseName()) {
        cache.queries.clear();
        cache.databaseName = db.databaseName();
    }
    auto it = cache.queries.find(sql);
    if (it == cache.queries.end()) {
        if (cache.queries.size() > 500) cache.queries.clear();
        it = cache.queries.insert(sql, Prepare(db, sql));
    }
    return it.value();
}

void RefuseNul(const QVariantList& values) {
    for (const QVariant& v : values)
        if (v.typeId() == QMetaType::QString && HoldsNul(v.toString())) throw DbError(kNulRefused);
}

void ExecBound(QSqlQuery& q, const QVariantList& values, bool checkNul) {
    if (checkNul) RefuseNul(values);
    if (q.boundValues().size() > values.size()) {
        q.finish();
        throw DbError(QStringLiteral("数据库错误: 语句需要 %1 个值,只给了 %2 个")
                          .arg(q.boundValues().size())
                          .arg(values.size()));
    }
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values.at(i));
    if (!q.exec()) {
        const QSqlError e = q.lastError();
        q.finish();
        ThrowSqlError(e);
    }
}

namespace {
int g_generation = 0;
}

void ForgetStatementCache(const QString& connectionName) {
    Caches().remove(connectionName);
    engine::Forget(connectionName);
    pq::Forget(connectionName);
    ++g_generation;
}

int StatementCacheGeneration() {
    return g_generation;
}

} // namespace qorvel
