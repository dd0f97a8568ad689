#pragma once
// modExam: the students, kinds and questions of one paper. The Paper*
// functions return the item texts; the Load* procedures append them to a list
// box in database order and never empty it first.

#include <QString>
#include <QStringList>

class QListWidget;

namespace qorvel {

// Separator between the question number and the question text of an item.
inline const QString& ItemSeparator() {
    static const QString sep = QStringLiteral("|||");
    return sep;
}

// Exam numbers of the students with answer records for the paper
// (qryStudentExamLog).
QStringList PaperStudents(const QString& paper);
// The paper's question kinds as stored (qryExam).
QStringList PaperKinds(const QString& paper);
// One question item per 试卷 row of the paper and kind: number + "|||" + text.
// A question missing from its table gives the number and "|||" alone. So does
// a 题目类型 that is not exactly one of the five kind names: such a value
// names no table in any statement, so the row is listed without a text.
QStringList PaperQuestionItems(const QString& paper, const QString& kind);

void LoadPaperStudents(const QString& paper, QListWidget* list);
void LoadPaperKinds(const QString& paper, QListWidget* list);
void LoadPaperQuestions(const QString& paper, const QString& kind, QListWidget* list);

QString QuestionItem(qlonglong number, const QString& text);
// The whole number before the first "|||" of an item; 0 when it is not one
// (0 is never a question's ID).
qlonglong QuestionNumberOf(const QString& itemText);

} // namespace qorvel
