#pragma once
// What the signed-in role may do beyond looking. One rule for every window
// and command: level 3 ("普通用户") and students only look; students take
// papers. Nobody signed in (the program's start-up, the command-line tools)
// is not a person driving a window and is not refused.

#include <QString>

namespace qorvel {

inline constexpr const char* kNoPermission = "权限不足,无法完成此动作!";

// Changing stored data: the question bank and categories, composing and
// deleting papers, imports. Administrators of level 1 and 2 and teachers.
bool MayChangeData(const QString& roleCode);
// Writing marks into answer records: teachers and administrators of level 1
// and 2.
bool MayWriteMarks(const QString& roleCode);
// Looking at marks: the graders and level 3, signed in (a window shows marks
// to a person only).
bool MayReadMarks(const QString& roleCode);

// The same for the signed-in role; without the right they show
// "权限不足,无法完成此动作!" and return false.
bool CheckMayChangeData();
bool CheckMayWriteMarks();
bool CheckMayReadMarks();

} // namespace qorvel
