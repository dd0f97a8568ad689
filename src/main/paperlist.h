#pragma once
// The papers a role may see (DeletePaper, in app/services.h, deletes one).

#include "data/catalogue.h"

#include <QList>
#include <QString>

#include <functional>

namespace qorvel {

struct PaperRow {
    QString name; // 试卷名称
    QString kind; // 类型 of the row
};

// Rows in the order the database returns them; a paper stored under two
// 类型 values comes twice. A student sees the papers of the own category and
// those of "全部"; everybody else sees every paper. A row that cannot be read
// is skipped; errors of the statement itself are thrown (DbError).
QList<PaperRow> PaperRowsFor(const QString& roleCode, const QString& signedInKey);

// The list's statement on a file without 试卷目录: the grouping, or
// (skipScan) the same rows found by jumping through the (name, category)
// index. A student's takes the category as its one value.
const Statement& PaperListSql(bool student, bool skipScan);
// True when the current connection lists through the index: an SQLite file
// that has it. Throws DbError.
bool PaperListSkipsThroughIndex();
// The same rows read from the file's own list of groups (试卷目录), which a
// file made before it lacks; PaperListReadsCatalogue tells, and is asked
// before the index. Throws DbError.
const Statement& PaperCatalogueSql(bool student);
bool PaperListReadsCatalogue();

} // namespace qorvel
