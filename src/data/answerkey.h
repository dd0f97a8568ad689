#pragma once
// The standard answers an answer key prints, read one question at a time.

#include "data/catalogue.h"

#include <QString>
#include <QStringList>
#include <QVariant>

namespace qorvel {

struct StandardAnswer {
    // False when the question is no longer in its table.
    bool found = false;
    // 答案: the letter of a 选择题, the answer text of the other kinds;
    // empty for a 填空题.
    QString answer;
    // K1 to K5 of a 填空题, in order (a null as empty text); empty otherwise.
    QStringList blanks;
    // 答案文档名 of a 设计题: a file of the attachment folder, or empty.
    QString document;
};

// The standard answer of question id of kind. A kind that is not exactly
// one of the five kind names, or an id that is no number, reads as a
// missing question. Throws DbError.
StandardAnswer ReadStandardAnswer(const QString& kind, const QVariant& id);

namespace sql {
// The standard answer of a question by its number: 答案 (填空题: K1 to K5;
// 设计题: 答案 and 答案文档名). Texts and conventions as in catalogue.h.
extern const KindStatements StandardAnswerOf;
} // namespace sql

} // namespace qorvel
