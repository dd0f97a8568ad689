#pragma once
// Statements of the answer records (试卷Log), the saved query
// qryStudentExamLog and the exam clock (考试计时). Texts and conventions as in
// catalogue.h.

#include "data/catalogue.h"

namespace qorvel::sql {

// A student's answer stored in one statement, new or not: on the server,
// where rows are locked one by one, two desktops storing the same record at
// once meet in the record's key instead of both inserting. The values: paper,
// kind, number, points, category, student, answer.
extern const Statement StoreAnswer;
// The mark of an existing record: mark, then paper, student, kind, number.
extern const Statement StoreMark;
// One record's columns, by paper, student, kind and number.
extern const Statement RecordAnswer;
extern const Statement RecordAnswerColumns; // 题目分值, 类型, 答案
extern const Statement RecordMark;
// The marks of a student's records of one kind.
extern const Statement KindMarks;
// The students of a paper through qryStudentExamLog, in the order they first
// appear.
extern const Statement PaperStudents;
// Every record's mark of a paper (the marks export).
extern const Statement PaperMarks;
extern const Statement DeletePaperRecords;
extern const Statement DeleteQuestionRecords;

// The moment a student first opened a paper: kept by the first desktop to
// record it.
extern const Statement RecordExamStart;
extern const Statement ExamStart;
extern const Statement DeleteExamStarts;

} // namespace qorvel::sql
