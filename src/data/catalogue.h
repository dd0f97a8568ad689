#pragma once
// Every statement the program runs, by area, each with its text for the file
// (SQLite, "?" for each value) and its text for the server (PostgreSQL's own
// SQL, "$1", "$2", ... for the same values in the same order), both written
// by hand. Nothing is rewritten at run time; a statement one engine has no
// use for has no text there.
//
// So that both engines give the same rows in the same order:
// - Text compares fold ASCII letters and nothing else, as the file's NOCASE
//   columns do. Every text column on the server is COLLATE "C", and a text
//   compare there is lower(x COLLATE "C") against lower($n COLLATE "C"); keys
//   and indexes on the server are on the same expressions.
// - Rows come in an order the statement states: the file's stored order is
//   its rowid (the auto-number where a table has one); the server keeps that
//   order in a column rowid of its own. A sorted text column places nulls
//   first, as the file does (NULLS FIRST on the server).
// - A server text takes every value of the file text, $n for the n-th "?",
//   and names its columns: "*" would also give the server's rowid.
// - The texts of the fixed statements the design names are kept on the file.
//
// Adding a statement: define it in its area's source (papers.cpp,
// answers.cpp, ...), declare it in the area's header, and list it in
// Catalogue() in catalogue.cpp. The differential test
// (tests/data/tst_data_catalogue.cpp) then asks for the values to run it
// with, and compares its rows on both engines.

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringView>

#include <array>

namespace qorvel {

struct Statement {
    const char* name;   // area.what, unique
    QStringView file;   // empty: not run on the file
    QStringView server; // empty: not run on the server

    // The text for db's engine. Throws DbError when that engine has none.
    [[nodiscard]] QString text(const QSqlDatabase& db) const;
    [[nodiscard]] QString text(bool onServer) const;
};

// True for a connection to a PostgreSQL server (driver QPSQL).
[[nodiscard]] bool IsServer(const QSqlDatabase& db);

// One statement per question kind, in the order of KindNames().
using KindStatements = std::array<Statement, 5>;
// The statement of that kind. Throws DbError when kind is not exactly one of
// the five kind names, so no other text ever names a table.
const Statement& ForKind(const KindStatements& set, const QString& kind);

// Every statement of the catalogue.
const QList<const Statement*>& Catalogue();

} // namespace qorvel
