#pragma once
// A new database file at path with the schema and rows multiple-choice
// questions of realistic length, in one transaction.

#include <QString>

namespace qorvel::bench {

void FillChoiceQuestions(const QString& path, int rows);

} // namespace qorvel::bench
