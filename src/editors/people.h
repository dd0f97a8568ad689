#pragma once
// Rules of the teacher and student tables that the editors apply.

#include <QString>
#include <QVariant>

namespace qorvel {

// An exam number has 12 characters once full-width forms are folded and the
// blanks around it removed.
bool ExamNumberLengthOk(const QString& text);
inline constexpr const char* kExamNumberLengthMessage =
    "考号长度不符合要求,例如 100120060001 为合法考号";

// Throws DbError when another student (not the one whose 学生编号 is ownKey;
// a null key for a new row) holds number, compared as the database compares
// text and ignoring the blanks around it (full-width forms folded). An empty
// number is not checked.
void CheckExamNumberFree(const QString& number, const QVariant& ownKey);

} // namespace qorvel
