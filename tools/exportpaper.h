#pragma once
// qorvel-exchange export paper PAPER FILE [--db PATH] [--key]

#include <QString>
#include <QStringList>

// Stores the paper (its answer key when key is true) as FILE, .pdf, .odt or .docx
// by its extension, through a headless office of its own. args are what
// follows "export paper"; the database is a file, or a server's connection
// string when server is true. Returns the exit status.
int ExportPaperCommand(const QStringList& args, bool key, const QString& database, bool server);
