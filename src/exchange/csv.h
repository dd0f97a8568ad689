#pragma once
// Comma-separated text after RFC 4180: quoted fields with doubled quotes,
// commas and line breaks inside quotes, CRLF or LF between records. Files
// come as UTF-8 with or without BOM, UTF-16 with BOM, or GB18030 (what
// spreadsheets on Chinese desktops save); we write UTF-8 with BOM, which
// those spreadsheets open correctly, or GB18030 for the older ones.

#include "exchange/book.h"

#include <QByteArray>
#include <QString>

namespace qorvel::exchange {

enum class CsvEncoding { Utf8Bom, Gb18030 };

// The text of a file's bytes; encoding gets the name of what was found.
// Throws ExchangeError for bytes that are no text, and for a file that ends
// in the middle of a character (cut short while it was copied or saved).
QString DecodeText(const QByteArray& bytes, QString* encoding = nullptr);

// Records of the text. Throws ExchangeError for a quote left open.
QVector<QStringList> ParseCsv(const QString& text, const Progress& progress = {});

// One field, quoted when it holds a comma, quote or line break.
QString CsvField(const QString& value);
// A text that a spreadsheet opening the file would take for a formula (it
// begins with =, +, -, @, a tab or a carriage return) gets a leading
// apostrophe, so a name "=HYPERLINK(...)" stays a name. The import takes the
// apostrophe off again.
QString FormulaGuarded(const QString& text);
// BOM (UTF-8), then one CRLF-terminated record per row.
QByteArray WriteCsv(const QVector<QStringList>& rows, CsvEncoding encoding = CsvEncoding::Utf8Bom);

// Reads a .csv file as one sheet named after the file. Throws ExchangeError.
Sheet ReadCsvFile(const QString& path, const Progress& progress = {});
// The bytes of a text file (CSV, Aiken, GIFT); an ExchangeError naming the
// file when it cannot be opened or is larger than kMaxTextFileBytes.
QByteArray ReadTextFileBytes(const QString& path);

} // namespace qorvel::exchange
