#pragma once
// Importing questions, students or teachers: a file is read into sheets, each
// row is checked and either accepted for its table or refused with a reason;
// nothing is written until the accepted rows are written in one transaction.

#include "exchange/book.h"
#include "exchange/columns.h"
#include "exchange/connection.h"

#include <QSet>

namespace qorvel::exchange {

struct Refusal {
    QString sheet;
    int row = 0; // spreadsheet row number, the header being row 1
    QString reason;
};

struct TableRows {
    QString table;
    QStringList columns;
    QVector<QVariantList> rows;
};

struct ImportPlan {
    Target target = Target::Questions;
    QVector<TableRows> tables; // only tables with accepted rows
    QVector<Refusal> refused;
    [[nodiscard]] qint64 accepted() const;
};

// What a file is checked against: exam numbers and teacher names already in
// the database, folded as the database compares them.
struct Existing {
    QSet<QString> examNumbers;
    QSet<QString> teacherNames;
};
Existing LoadExisting(Connection& db, Target target);

// Reads .csv, .xlsx, .xls or .ods by the file's suffix. Throws ExchangeError.
Workbook ReadWorkbook(const QString& path, const Progress& progress = {});

// Checks every row. Teachers' passwords are hashed here, so the plan holds no
// password in the clear. Throws ExchangeError when the file holds no sheet.
ImportPlan PlanImport(Target target, const Workbook& book, const Existing& existing,
                      const Progress& progress = {});

// Writes every accepted row in one transaction; on any failure nothing is
// written. A student or teacher added since the plan was made refuses the
// whole write. Auto-numbers are left to the database. Throws DbError.
void WritePlan(Connection& db, const ImportPlan& plan, const Progress& progress = {});

// "工作表 S 第 N 行: reason"
QString DescribeRefusal(const Refusal& r);
// "选择题 3 行, 填空题 2 行" (or "没有可导入的行")
QString DescribeAccepted(const ImportPlan& plan);

} // namespace qorvel::exchange
