#pragma once
// modWordRpt: writes a paper as a new word-processor document - header,
// particulars line and the five numbered sections - and leaves it open,
// unsaved, for the user; or its answer key; or either stored as a file.

#include "app/attachments.h"
#include "base/wordprocessor.h"

#include <QString>

#include <optional>

namespace qorvel {

// The students' paper, or the teachers' key: the same header (marked "答案")
// and sections, each question followed by its standard answer.
enum class PaperContent { Paper, AnswerKey };

// Writes the paper's document through desktop().createWordProcessor(). Every
// failure is shown in the plain message box and ends the word processor; the
// caller only hides its busy panel.
void WritePaperDocument(const QString& paperName);
// The same for the paper's answer key.
void WriteAnswerKeyDocument(const QString& paperName);

// The format a file name asks for: .pdf, .odt or .docx, any letter case.
std::optional<DocumentFormat> DocumentFormatOf(const QString& file);
// Stores the paper or its key as file, in the format its name asks for,
// with page numbers in the footer, through a word processor that is never
// shown. False after a failure, which is shown as WritePaperDocument shows
// its own; the chosen file is then as it was.
bool ExportPaperDocument(const QString& paperName, const QString& file,
                         PaperContent content = PaperContent::Paper);

// The fixed author name of the header line (a setting of the build).
QString PaperAuthorName();
} // namespace qorvel
