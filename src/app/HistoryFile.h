#pragma once

#include "core/Json.h"

#include <QString>

namespace brindle {

// Answers the history's read requests (list, search, get) from the database file alone, opened
// for reading, for when no program runs. Throws Error when there is no history to read.
Json answerFromHistoryFile(const QString& dataDir, const Json& request);

} // namespace brindle
