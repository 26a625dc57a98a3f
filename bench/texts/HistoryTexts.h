#pragma once

#include "core/ClipEntry.h"
#include "data/Sqlite.h"

#include <QString>
#include <cstdint>
#include <random>
#include <vector>

// Clipboard histories that look like real ones, for the benchmarks that need many entries.
namespace brindle::benchTexts {

// The word of this frequency rank: common English words first, then made-up words.
const QString& word(int rank);

// A mixed clipboard text: many short snippets, fewer paragraphs, a few long documents; one in
// ten mostly CJK.
QString makeText(std::mt19937& random);

// `rows` entries a minute apart, the newest a minute before `nowMs`: 3% images, 5% tombstones
// and one pinned entry in 10,000; the same rows for the same count.
std::vector<ClipEntry> makeHistory(int rows, std::int64_t nowMs);

// Stores the entries as they are, in one transaction.
void insertAll(SqliteConnection& connection, const std::vector<ClipEntry>& entries);

} // namespace brindle::benchTexts
