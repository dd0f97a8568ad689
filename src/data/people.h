#pragma once
// Statements of the students (学生) and teachers (教师). Texts and
// conventions as in catalogue.h.

#include "data/catalogue.h"

namespace qorvel::sql {

// The stored exam number and the category of a student by exam number.
extern const Statement StudentExamNumber;
extern const Statement StudentCategory;
// How many students other than the one of that 学生编号 (null: none) hold the
// exam number, the blanks around the stored one ignored. Values: number,
// own key, own key.
extern const Statement ExamNumberHolders;
// The name and class of the first student of an exam number.
extern const Statement StudentOfExamNumber;
// Every exam number and every teacher name (imports check against them).
extern const Statement ExamNumbers;
extern const Statement TeacherNames;
// The teachers of a name, with their password hashes.
extern const Statement TeachersNamed;
extern const Statement SetTeacherPassword;
// The record editors (the design's statements on the file).
extern const Statement TeacherEditor;
extern const Statement StudentEditor;
// A new student or teacher with every column but the number (imports, demo
// data), in the order of the exchange's column lists.
extern const Statement InsertStudent;
extern const Statement InsertTeacher;

} // namespace qorvel::sql
