#pragma once
// modWordRpt: writes a paper as a new word-processor document - header,
// particulars line and the five numbered sections - and leaves it open,
// unsaved, for the user.

#include <QString>

namespace qorvel {

// Writes the paper's document through desktop().createWordProcessor(). Every
// failure is shown in the plain message box and ends the word processor; the
// caller only hides its busy panel.
void WritePaperDocument(const QString& paperName);

// The fixed author name of the header line (a setting of the build).
QString PaperAuthorName();
// The attachment folder "doc" inside the application folder (found whatever
// the case of its name); empty when there is none.
QString AttachmentFolder();
// True for a bare file name: no folder part, not "." or "..", not absolute.
bool IsPlainFileName(const QString& name);
// Full path of the attachment a question names, or empty text when the name
// is empty, not a plain file name, or names no file of the attachment folder.
QString AttachmentPath(const QString& name);

} // namespace qorvel
