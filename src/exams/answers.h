#pragma once
// Answer records in 试卷Log: what a student submits and what a teacher marks.
// No widgets here; the windows, the concurrency helpers and the benchmark all
// go through these functions. Each throws DbError when the database refuses.

#include <QString>

namespace qorvel {

// Stores the student's answer to the paper question: the record identified by
// paper, student, kind and number is updated, or inserted when there is none,
// in one write transaction retried while another desktop holds the lock.
// 题目分值 and 类型 are copied from the first 试卷 row of the paper and kind;
// 得分 is left as it is. Returns once the transaction has committed.
void SubmitAnswer(const QString& paper, const QString& student, const QString& kind,
                  qlonglong questionNo, const QString& answer);

// Sets 得分 of the existing record to mark. Adds no record: returns false
// when the student has none for the question.
bool SubmitMark(const QString& paper, const QString& student, const QString& kind,
                qlonglong questionNo, const QString& mark);

// The student's recorded answer; empty when there is none.
QString StoredAnswer(const QString& paper, const QString& student, const QString& kind,
                     qlonglong questionNo);

// Sum of the student's marks for the kind of the paper, as text: marks that
// are not numbers take no part; empty when no mark counts.
QString KindTotal(const QString& paper, const QString& student, const QString& kind);

// A total without trailing zeros: 5.5, 9.
QString FormatMark(double value);

} // namespace qorvel
