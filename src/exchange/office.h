#pragma once
// Reading .xlsx, .xls and .ods through LibreOffice: the office, started
// headless with a private profile, writes every sheet's values (formulas as
// their results, merged cells in their first cell) as UTF-8 CSV, which we
// then read as any other CSV.

#include "exchange/book.h"

namespace qorvel::exchange {

// Every non-empty sheet of the workbook, in sheet order. Throws ExchangeError
// when the office is missing, fails or the file is no spreadsheet.
Workbook ReadSpreadsheet(const QString& path, const Progress& progress = {});

} // namespace qorvel::exchange
