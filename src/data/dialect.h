#pragma once
// The program's statements are written once, in SQLite's dialect. On a
// PostgreSQL server they are translated before they run: names in brackets or
// bare become the server's quoted names in their stored letter case, "IS ?"
// becomes "IS NOT DISTINCT FROM ?", group_concat becomes string_agg, a
// subquery in FROM gets an alias, "Select *" lists the table's own columns
// (not the hidden order column), and a select from one table without an order
// gets "ORDER BY rowid", so rows come in the order they were stored, as SQLite
// gives them. GROUP BY without an order is ordered by its keys the way
// SQLite's NOCASE compares them.

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

namespace qorvel {

// True for a connection to a PostgreSQL server (driver QPSQL).
[[nodiscard]] bool IsServer(const QSqlDatabase& db);
// The statement as db's engine takes it (SQLite statements are unchanged).
[[nodiscard]] QString EngineSql(const QSqlDatabase& db, const QString& sql);

namespace pg {

// The translation itself, on its own for tests.
[[nodiscard]] QString Translate(const QString& sql);

struct Column {
    QString name;
    char type; // 'a' auto-number, 't' text, 'i' whole number
};
struct Table {
    QString name;
    QList<Column> columns;
    bool view = false;
    QStringList unique; // columns of the table's unique key, if any
};
// Every table and saved query the program knows, in creation order.
[[nodiscard]] const QList<Table>& Tables();
// The table or view of that name (any letter case), or nullptr.
[[nodiscard]] const Table* FindTable(const QString& name);
// Statements creating every table, index, trigger and saved query.
[[nodiscard]] QStringList SchemaStatements();

} // namespace pg

} // namespace qorvel
