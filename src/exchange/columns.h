#pragma once
// The columns a file may name for each table, in the order the editors show
// them; auto-numbers are left out, the database assigns them.

#include <QString>
#include <QStringList>

namespace qorvel::exchange {

enum class Target { Questions, Students, Teachers };

// Columns of a question table (its kind) without ID.
const QStringList& KindColumns(const QString& kind);
// Every question column of any kind, in one order (the flat file's order).
const QStringList& AllQuestionColumns();
// The column that names the kind in a file holding several kinds.
inline const QString& KindColumn() {
    static const QString name = QStringLiteral("题目类型");
    return name;
}
const QStringList& StudentColumns();
const QStringList& TeacherColumns();
// Auto-number column of the target's tables: read in a file, never stored.
QString AutoNumberColumn(Target target);
// Name shown to the user: 试题, 考生, 教师.
QString TargetName(Target target);
// The first words of a template's example row: the import passes such a row
// over.
inline const QString& ExampleMark() {
    static const QString mark = QStringLiteral("【示例】");
    return mark;
}

} // namespace qorvel::exchange
