#pragma once
// What the exam-taking and grading windows show for one paper question, and
// where its attachment document lives.

#include "app/attachments.h"

#include <QString>

namespace qorvel {

inline const QString& CrLf() {
    static const QString crlf = QStringLiteral("\r\n");
    return crlf;
}

struct QuestionContent {
    QString content;    // question text (and options of a choice question)
    QString standard;   // standard answer, for the teacher
    QString attachment; // 题目文档名 of a design question, empty when none
};

enum class ContentFor { Exam, Grading };

// Composes the question of the item text for the paper and kind. The table is
// the first matching paper row's 题目类型; only one of the five kind names,
// exactly, is ever read as a table. Throws DbError.
QuestionContent ComposeQuestion(const QString& paper, const QString& kind, const QString& itemText,
                                ContentFor who);

} // namespace qorvel
