#pragma once
// Comma-separated text after RFC 4180: quoted fields with doubled quotes,
// commas and line breaks inside quotes, CRLF or LF between records. Files
// come as UTF-8 with or without BOM, UTF-16 with BOM, or GB18030 (what
// spreadsheets on Chinese desktops save); we write UTF-8 with BOM, which
// those spreadsheets open correctly.

#include "exchange/book.h"

#include <QByteArray>
#include <QString>

namespace qorvel::exchange {

// The text of a file's bytes; encoding gets the name of what was found.
// Throws ExchangeError for bytes that are no text.
QString DecodeText(const QByteArray& bytes, QString* encoding = nullptr);

// Records of the text. Throws ExchangeError for a quote left open.
QVector<QStringList> ParseCsv(const QString& text, const Progress& progress = {});

// One field, quoted when it holds a comma, quote or line break.
QString CsvField(const QString& value);
// BOM, then one CRLF-terminated record per row.
QByteArray WriteCsv(const QVector<QStringList>& rows);

// Reads a .csv file as one sheet named after the file. Throws ExchangeError.
Sheet ReadCsvFile(const QString& path, const Progress& progress = {});

} // namespace qorvel::exchange
