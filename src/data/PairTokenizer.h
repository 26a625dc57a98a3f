#pragma once

#include "data/Sqlite.h"

namespace brindle {

// The full-text tokenizer of the short-search index: a text's tokens are each of its characters
// and each pair of neighbouring characters, folded as text_contains folds them (TextMatch.h); a
// searched text of one or two characters is one token. So a one- or two-character search finds
// exactly the rows that scanning with text_contains finds, without reading their texts.
namespace pairTokenizer {

inline constexpr auto kName = "brindle_pairs";

// Registers the tokenizer on the connection; a build without FTS5 leaves it unregistered, and
// the index that needs it then fails to be made.
void install(SqliteConnection& connection);

} // namespace pairTokenizer
} // namespace brindle
