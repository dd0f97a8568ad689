#pragma once
// Reading .xlsx, .xls and .ods through LibreOffice: the office, started
// headless with a private profile that recalculates every formula on load,
// writes the workbook as one flat OpenDocument file, which we then read as a
// stream (exchange/fods.h).

#include "exchange/book.h"

namespace qorvel::exchange {

// Every sheet of the workbook, in sheet order, hidden ones marked. Throws
// ExchangeError when the office is missing or fails, or the file is damaged
// or no spreadsheet.
Workbook ReadSpreadsheet(const QString& path, const Progress& progress = {});

} // namespace qorvel::exchange
