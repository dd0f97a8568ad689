#pragma once
// The marking commands of qorvel-exchange:
//   mark PAPER                 marks the paper's objective answers that have
//                              no mark yet and says how many it marked
//   export stats PAPER FILE    the paper's statistics as .xlsx or .csv

#include "exchange/connection.h"

#include <QStringList>

#include <optional>

namespace qorvel {

// The exit code of the command the arguments name (options already taken
// out); nullopt when they name neither. Throws PaperNotFound, DbError,
// exchange::ExchangeError.
std::optional<int> RunMarkCommand(exchange::Connection& db, const QStringList& args);

} // namespace qorvel
