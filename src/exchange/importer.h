#pragma once
// Importing questions, students or teachers: a file is read into sheets, each
// row is checked and either accepted for its table or refused with a reason;
// nothing is written until the accepted rows are written in one transaction.

#include "exchange/book.h"
#include "exchange/columns.h"
#include "exchange/connection.h"

#include <QMap>
#include <QSet>

namespace qorvel::exchange {

// A row refused, a row accepted with something to look at, or a note on a
// sheet (row 0) or row passed over.
struct Refusal {
    QString sheet;
    int row = 0; // spreadsheet row number, 0 for the whole sheet
    QString reason;
};

struct TableRows {
    QString table;
    QStringList columns;
    QVector<QVariantList> rows;
    // Per row: where it was read, what to look at, and whether a question of
    // the same kind and text is in the bank already.
    QVector<Refusal> origins; // reason empty
    QVector<QStringList> warnings;
    QVector<bool> inBank;
};

struct ImportOptions {
    // Add to 类型, 班级 and 学校 the names the rows use and they lack.
    bool addMissingNames = false;
    // Write questions the bank holds already (same kind and text) again.
    bool addAgain = false;
};

struct ImportPlan {
    Target target = Target::Questions;
    QVector<TableRows> tables; // only tables with accepted rows
    QVector<Refusal> refused;
    QVector<Refusal> notes;
    // Names the rows use that their tables lack, by table (类型, 班级, 学校),
    // each in the spelling first seen.
    QMap<QString, QStringList> missingNames;
    [[nodiscard]] qint64 accepted() const;
    [[nodiscard]] qint64 inBank() const;
    [[nodiscard]] qint64 warned() const;
    // The rows a write with these options stores.
    [[nodiscard]] qint64 toWrite(const ImportOptions& options) const;
};

// What a file is checked against, folded as the database compares text
// (letter case of ASCII ignored): exam numbers and teacher names already in
// the database, the names of the reference tables, and the bank's questions.
struct Existing {
    QSet<QString> examNumbers;
    QSet<QString> teacherNames;
    QHash<QString, QSet<QString>> names; // 类型, 班级, 学校
    QSet<QByteArray> questions;          // QuestionKey of every question
};
Existing LoadExisting(Connection& db, Target target);

// A question's kind and text as the duplicate check compares them.
QByteArray QuestionKey(const QString& kind, const QString& text);

// Reads .csv, .xlsx, .xls, .ods, or for questions the text formats Aiken and
// GIFT (.txt, .gift), by the file's suffix. Throws ExchangeError.
Workbook ReadWorkbook(const QString& path, const Progress& progress = {});

// Checks every row. Teachers' passwords are hashed here, so the plan holds no
// password in the clear. Throws ExchangeError when the file holds no sheet.
ImportPlan PlanImport(Target target, const Workbook& book, const Existing& existing,
                      const Progress& progress = {});

// Writes the accepted rows in one transaction; on any failure nothing is
// written. Questions already in the bank are left out unless the options say
// otherwise. A student or teacher added since the plan was made refuses the
// whole write. Auto-numbers are left to the database. Throws DbError.
void WritePlan(Connection& db, const ImportPlan& plan, const ImportOptions& options,
               const Progress& progress = {});
inline void WritePlan(Connection& db, const ImportPlan& plan, const Progress& progress = {}) {
    WritePlan(db, plan, ImportOptions{}, progress);
}

// "工作表 S 第 N 行: reason", or "工作表 S: reason" for a whole sheet
QString DescribeRefusal(const Refusal& r);
// "选择题 3 行, 填空题 2 行" (or "没有可导入的行")
QString DescribeAccepted(const ImportPlan& plan);
// The rows the options write, per table, in the same words.
QString DescribeWrite(const ImportPlan& plan, const ImportOptions& options);
// "类型「数学」「物理」, 班级「三班」" (empty when nothing is missing)
QString DescribeMissingNames(const ImportPlan& plan);

} // namespace qorvel::exchange
