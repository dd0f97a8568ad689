#pragma once
// Exporting the question bank (in the import format) and a paper's mark
// sheet, as .xlsx (libxlsxwriter) or .csv (UTF-8 with BOM).

#include "exchange/book.h"
#include "exchange/connection.h"

namespace qorvel::exchange {

// One sheet per kind, named after it, with the kind's columns. flat: one
// sheet with the column 题目类型 and every question column (for CSV).
OutBook BankBook(Connection& db, bool flat);

// Sheet 成绩: one row per student who answered (考号, 名称, 班级, the total
// per kind in the paper's kind order, 总分), then one column per question.
// Sheet 题目统计: each question's average mark and share of full marks, both
// over the students whose answer to it was marked.
OutBook MarkBook(Connection& db, const QString& paper);

// Writes by the suffix of path: .xlsx holds every sheet; .csv holds the first
// and every further sheet goes beside it as NAME-SHEET.csv. Returns the files
// written. Throws ExchangeError.
QStringList SaveBook(const QString& path, const OutBook& book, const Progress& progress = {});

// The xlsx writer alone. Throws ExchangeError.
void WriteXlsx(const QString& path, const OutBook& book, const Progress& progress = {});

// Cell text as a CSV file shows it.
QString CellText(const QVariant& cell);

// A mark typed as a number ("2.5"); nullopt for empty or other text.
std::optional<double> MarkValue(const QVariant& stored);

} // namespace qorvel::exchange
