#pragma once
// Reading the flat OpenDocument spreadsheet (.fods) the office writes for us:
// one XML stream holding every sheet with its cells' types and values, its
// visibility, and runs of empty cells and rows as counts, so a sheet that
// uses A1 and XFD12000 costs two cells, not two hundred million.

#include "exchange/book.h"

#include <QIODevice>

namespace qorvel::exchange {

// Every sheet in order. A number is given as its value (100120060001, not
// 1.0012E+11) and marked in Sheet::numbers; a date as yyyy-MM-dd (with the
// time when there is one); a formula as its result, or a row problem when
// the office could not evaluate it. Trailing empty cells and rows are
// dropped. Throws ExchangeError when the stream is no spreadsheet or a sheet
// would take more than maxBytes of memory.
Workbook ReadFlatOds(QIODevice& device, qint64 maxBytes = kMaxSheetBytes);

} // namespace qorvel::exchange
