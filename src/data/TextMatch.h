#pragma once

#include "data/Sqlite.h"

namespace brindle {

// Literal, case-insensitive substring search, folding each character exactly as the
// full-text index does, for searches too short for it (and for when it is unavailable).
namespace textMatch {

// The character as the trigram index compares it.
char32_t fold(char32_t c);

// Decodes the character at `p` and moves past it; a byte that starts no complete sequence
// reads as U+FFFD.
char32_t nextChar(const unsigned char*& p, const unsigned char* end);

// Makes `text_contains(text, searched)` available on the connection: 1 when the folded text
// holds the folded searched text, 0 otherwise, NULL for a NULL text.
void install(SqliteConnection& connection);

} // namespace textMatch
} // namespace brindle
