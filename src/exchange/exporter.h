#pragma once
// Exporting the question bank (in the import format), a paper's mark sheet
// and the import templates, as .xlsx (libxlsxwriter) or .csv (UTF-8 with BOM
// or GB18030).

#include "exchange/book.h"
#include "exchange/columns.h"
#include "exchange/connection.h"
#include "exchange/csv.h"

#include <QDate>

#include <optional>

namespace qorvel::exchange {

// One sheet per kind, named after it, with the kind's columns. flat: one
// sheet with the column 题目类型 and every question column (for CSV).
OutBook BankBook(Connection& db, bool flat);

struct MarkOptions {
    // A sheet for each class after the sheet of all students.
    bool byClass = false;
    // The pass mark as a percentage of the paper's full marks.
    double passPercent = 60;
    // The date in the title.
    QDate date;
};

// Sheet 成绩, ready to print: a title with the paper, the date, full marks and
// the pass mark; one row per student who answered, sorted by 班级 (in the
// order of the 班级 table) then 考号: 班级, 考号, 名称, the total per kind in
// the paper's kind order, 总分, 名次, 及格, 备注, then one column per
// question. A student with an answer not yet marked, or a mark that is no
// number, is flagged in 备注 and gets no rank and no pass; such a mark counts
// for nothing in the totals. 名次 ranks within the sheet (ties share a rank).
// Then, with byClass, the same for each class; last 题目统计: each
// question's average mark and share of full marks, both over the students
// whose answer to it was marked with a number.
OutBook MarkBook(Connection& db, const QString& paper, const MarkOptions& options);
// With the pass mark of the settings and today's date.
OutBook MarkBook(Connection& db, const QString& paper);

// The import template of a target: its columns, one example row (passed
// over by the import), drop-down lists of kinds, difficulties and the names
// of 类型, 班级 and 学校, and the exam number column formatted as text.
OutBook TemplateBook(Connection& db, Target target);

// Writes by the suffix of path: .xlsx holds every sheet; .csv holds the first
// and every further sheet goes beside it as NAME-SHEET.csv. A file is
// written whole beside its place and then put there, so a failure (a full
// disk) leaves the file that was there before. Returns the files written.
// Throws ExchangeError.
QStringList SaveBook(const QString& path, const OutBook& book, const Progress& progress = {},
                     CsvEncoding encoding = CsvEncoding::Utf8Bom);

// The xlsx writer alone. Throws ExchangeError.
void WriteXlsx(const QString& path, const OutBook& book, const Progress& progress = {});

// Cell text as a CSV file shows it.
QString CellText(const QVariant& cell);

// A mark typed as a number ("2.5"); nullopt for empty or other text.
std::optional<double> MarkValue(const QVariant& stored);

// Width of a text in an xlsx column's units: a CJK character takes two.
double DisplayWidth(const QString& text);

} // namespace qorvel::exchange
