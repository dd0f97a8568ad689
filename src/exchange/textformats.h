#pragma once
// Question files teachers bring from other systems, in the two plain-text
// formats Moodle documents: Aiken (choice questions) and GIFT (choice,
// short answer as 填空题, essay as 简答题). A file becomes one sheet in the
// import format, a row per question numbered by the line it starts on, so
// it is checked and previewed as any workbook.

#include "exchange/book.h"

namespace qorvel::exchange {

// The columns of the sheets made from text formats.
const QStringList& TextFormatColumns();

// Reads Aiken text; questions of other shapes become refused rows.
Sheet ParseAiken(const QString& text, const QString& name);
// Reads GIFT text; questions of kinds we do not have (true/false,
// numerical, matching) become refused rows.
Sheet ParseGift(const QString& text, const QString& name);

// A .gift file is GIFT; a .txt file is Aiken when it has an "ANSWER:" line,
// GIFT when it has an answer block. Throws ExchangeError.
Sheet ReadQuestionText(const QString& path);

} // namespace qorvel::exchange
