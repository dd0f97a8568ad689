#pragma once
// Statements on the server through its client library, libpq, on the very
// connection Qt's PostgreSQL driver opened, so they share its session and its
// transaction. Values are bound as parameters (the driver writes them into
// the statement text), and a result is read whole in one go (the driver reads
// a row at a time). libpq is loaded on its first call (qorvel_lazy_pq): a
// program working on the file never maps it.

#include "data/engine.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVector>

#include <functional>
#include <utility>

namespace qorvel::pq {

// True when db is a server connection whose libpq handle can be used here
// (the driver and this module use one and the same libpq).
[[nodiscard]] bool Usable(const QSqlDatabase& db);
// Tests and benchmarks run the statements through Qt's driver instead.
void SetDisabledForTesting(bool disabled);
// True when db's libpq handle can be looked at here, statements or not.
[[nodiscard]] bool HasHandle(const QSqlDatabase& db);
// True when db's connection to the server is known to be broken (needs
// HasHandle).
[[nodiscard]] bool Broken(const QSqlDatabase& db);
// The server process serving db, or 0.
[[nodiscard]] int BackendPid(const QSqlDatabase& db);

// Runs sql (the server's text, "$n" placeholders) with params bound in order
// and hands out the rows as engine::Fetch does; returns the rows a change
// changed. Throws DbError: busy for a conflict worth running again, busy and
// timedOut when a lock was waited for in vain, lost when the connection is
// gone.
int Fetch(const QSqlDatabase& db, const QString& sql, const QVariantList& params, bool withRowid,
          QStringList& names, engine::CellSink& cells, QVector<qint64>& rowids);
// Runs sql; returns the rows it changed. With first, the first value of the
// first row (null when there is none). Throws DbError as Fetch.
int Exec(const QSqlDatabase& db, const QString& sql, const QVariantList& params = {},
         QVariant* first = nullptr);

// Runs statements without values as they are (BEGIN, COMMIT, ROLLBACK, or
// several at once): one message, nothing prepared. Returns the first value
// of the last one that gives rows (null when none does). Throws DbError as
// Fetch.
QVariant Command(const QSqlDatabase& db, const QString& sql);

// Called once a statement has waited half a second for the server's answer
// (another desktop's lock, mostly), so the user can be shown that it waits.
void SetLongWaitObserver(std::function<void()> observer);

// Forgets the statements prepared on a connection (before it closes).
void Forget(const QString& connectionName);

} // namespace qorvel::pq
