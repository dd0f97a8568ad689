#pragma once
// The tables of a paper's statistics as a workbook: the figures of the
// whole paper and the classes, of each question, of each kind, the
// distribution of totals, the marks that are not numbers, and what the
// figures rest on. Written like every other export (.xlsx or .csv).

#include "exams/statistics.h"
#include "exchange/book.h"

namespace qorvel::exchange {

OutBook StatsBook(const PaperStatistics& stats);

} // namespace qorvel::exchange
