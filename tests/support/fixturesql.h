#pragma once
// The tests arrange and check their data with statements written once, in
// the file's dialect; for the server variants this rewrites them into the
// server's SQL (names quoted in their stored case, "IS ?" as "IS NOT
// DISTINCT FROM", a select from one table ordered by rowid, "?" numbered
// "$1", "$2", ...). Test code only: the program runs the catalogue's own
// texts, and rewrites nothing.

#include "data/catalogue.h"

#include <QString>

namespace qorvel::test {

// The statement in the server's SQL.
[[nodiscard]] QString ServerSql(const QString& fileSql);
// The statement for the engine the test runs on.
[[nodiscard]] QString FixtureSql(const QString& fileSql);
// A statement of the test's own for the program's record sets: its file
// text and, rewritten, its server text; kept for the run.
[[nodiscard]] const Statement& Fx(const QString& fileSql);

} // namespace qorvel::test
