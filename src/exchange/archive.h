#pragma once
// The parts of a zip-based workbook (.xlsx, .ods): the office reads a part
// whose XML is cut or garbled as if it were empty, so a damaged file would
// pass for one without content. Every XML part is inflated and parsed here
// first, as a stream, so a large part costs no memory.

#include <QString>

namespace qorvel::exchange {

// Empty text when the file is a zip archive whose entries are whole (CRC as
// stored) and whose XML parts are well formed; otherwise what is wrong.
// notZip is set when the file is no zip archive at all.
QString ArchiveProblem(const QString& path, bool* notZip = nullptr);

} // namespace qorvel::exchange
