#pragma once
// Small helpers shared by the connection and the record sets.

#include "data/catalogue.h"
#include "data/dberror.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>

#include <memory>

namespace qorvel {

// True when the engine refused because another connection holds a lock.
bool IsBusyError(const QSqlError& e);
// True when the connection to the server is gone (it may be opened again).
bool IsConnectionLost(const QSqlError& e);
// A DbError describing e (busy when the engine was locked).
[[noreturn]] void ThrowSqlError(const QSqlError& e);

// The server cannot hold U+0000 in a text; the file could, but nothing
// typed or imported means it: such text is refused on both engines, before
// any statement runs.
inline const QString kNulRefused =
    QStringLiteral("文本中含有空字符 (U+0000),数据库不接受这样的文本,请删除后再试");
// Throws DbError (kNulRefused) when a text value holds U+0000.
void RefuseNul(const QVariantList& values);

// Binds values in order and runs the prepared query. Throws DbError, also when
// fewer values are given than the statement takes: a kept statement would
// otherwise run with the values of its previous run, and when a text value
// holds U+0000.
// checkNul false: the caller has checked the values that matter (a record
// set's condition on a row as it was read may hold what the file kept).
void ExecBound(QSqlQuery& q, const QVariantList& values, bool checkNul = true);

// A prepared statement kept per connection and statement text, so a statement
// run again and again is compiled once. Throws DbError when it cannot be
// prepared. The caller binds every value and finishes the query when done.
std::shared_ptr<QSqlQuery> CachedQuery(const QSqlDatabase& db, const QString& sql);
// The same for a statement of the catalogue, in the text of db's engine.
std::shared_ptr<QSqlQuery> CachedQuery(const QSqlDatabase& db, const Statement& statement);
// Drops the kept statements of a connection (before it closes).
void ForgetStatementCache(const QString& connectionName);
// Changes whenever kept statements are dropped; other caches follow it.
int StatementCacheGeneration();

} // namespace qorvel

namespace qorvel {
// Name of the connection of the database object; its statements are kept.
inline constexpr const char* kCurrentDbConnection = "qorvel-current-db";
} // namespace qorvel
