#pragma once
// One statement on a connection and its rows, read in order, the same way on
// both engines: on the server through libpq on the connection Qt's driver
// opened, the values bound apart from the text (pq.h); on the file through
// Qt's SQLite driver. Prepared once, it may run again with other values.
// Whatever runs a statement outside the record sets and the database
// object's ExeSql takes this instead of QSqlQuery, whose PostgreSQL driver
// writes the values into the statement's text.

#include "data/catalogue.h"

#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <memory>

namespace qorvel {

class Query {
public:
    // text is in the engine's own SQL ("?" on the file, "$1", ... on the
    // server). Throws DbError when the file cannot prepare it.
    Query(const QSqlDatabase& db, const QString& text);
    // The catalogue's text for db's engine.
    Query(const QSqlDatabase& db, const Statement& statement);
    // The same, kept on the database object's connection for the next run
    // (CachedQuery): only one may be running at a time.
    [[nodiscard]] static Query kept(const QSqlDatabase& db, const Statement& statement);
    ~Query();
    Query(Query&& other) noexcept;
    Query& operator=(Query&& other) noexcept;
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    // Runs it with values bound in order; the rows of a run before are gone.
    // Throws DbError, also when a text value holds U+0000 (checkNul false:
    // the caller has checked the values that are written).
    void exec(const QVariantList& values = {}, bool checkNul = true);
    // Moves to the next row; false once there is none. Throws DbError.
    bool next();
    // A value of the current row (an invalid QVariant outside the row's
    // columns).
    [[nodiscard]] QVariant value(int column) const;
    [[nodiscard]] int columnCount() const;
    // The rows the last run changed.
    [[nodiscard]] int numRowsAffected() const;
    // True when the last run gave rows (possibly none).
    [[nodiscard]] bool isSelect() const;
    // Lets the rows go (the file's statement then holds no lock).
    void finish();

private:
    struct Impl;
    explicit Query(std::unique_ptr<Impl> d);
    static std::unique_ptr<Impl> make(const QSqlDatabase& db, const QString& text, bool keep);
    std::unique_ptr<Impl> d;
};

} // namespace qorvel
