#pragma once

#include "data/Sqlite.h"

#include <cstdint>

namespace brindle {

// The number of live unpinned rows, which the history's count limit applies to. Triggers keep
// it in step with every statement that changes it, so trimming by count reads one number and
// removes the excess from the oldest end instead of walking past every row it keeps.
namespace unpinnedCount {

// Creates the count and its triggers where they are missing and repairs a count that
// disagrees with the rows (a file written by a build without the triggers).
void install(SqliteConnection& connection);

std::int64_t read(SqliteConnection& connection);

} // namespace unpinnedCount
} // namespace brindle
