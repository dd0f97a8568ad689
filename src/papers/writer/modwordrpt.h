#pragma once
// modWordRpt: writes a paper as a new word-processor document - header,
// particulars line and the five numbered sections - and leaves it open,
// unsaved, for the user.

#include "app/attachments.h"

#include <QString>

namespace qorvel {

// Writes the paper's document through desktop().createWordProcessor(). Every
// failure is shown in the plain message box and ends the word processor; the
// caller only hides its busy panel.
void WritePaperDocument(const QString& paperName);

// The fixed author name of the header line (a setting of the build).
QString PaperAuthorName();
} // namespace qorvel
