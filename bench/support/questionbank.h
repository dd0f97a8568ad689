#pragma once
// The question banks the benchmarks measure, and the plain walk over a
// record set they compare with.

#include <QString>

namespace qorvel::bench {

// A new database file at path with the schema and rows multiple-choice
// questions of realistic length, in one transaction.
void FillChoiceQuestions(const QString& path, int rows);
// A new database file at path holding one paper of 100 questions with their
// answers: 30 choice, 20 fill-in, 20 short-answer, 15 design, 15 calculation.
void FillHundredQuestionPaper(const QString& path, const QString& paper);
// Opens sql through the database object and reads every field of every row
// by index; gives the total length of the texts read, so nothing is skipped.
qint64 OpenAndWalk(const QString& sql);

} // namespace qorvel::bench
