/*
 * Splits a text for FTS5 into its folded characters and their neighbouring pairs, and registers
 * that splitting on a connection. FTS5 calls tokenize both for stored texts and for searched ones,
 * and the flags decide which form it gives. Both forms fold through textMatch, so the index and a
 * search compare characters alike.
 */
#include "data/PairTokenizer.h"

#include "data/TextMatch.h"

#include <sqlite3.h>
#include <string>

namespace brindle::pairTokenizer {
namespace {

// U+00E9 is below 0x800 and becomes the two bytes C3 A9: 0xC0 | 3, then 0x80 | 0x29.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

using TokenCallback = int (*)(void*, int, const char*, int, int, int);

int giveToken(TokenCallback token, void* context, const std::string& text, int start, int end) {
    return token(context, 0, text.data(), int(text.size()), start, end);
}

int tokenize(Fts5Tokenizer*, void* context, int flags, const char* text, int bytes, TokenCallback token) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    const auto* end = p + bytes;
    std::string folded;
    if (flags & FTS5_TOKENIZE_QUERY) {
        // The searched text, whole, is the one token to find.
        while (p < end) {
            appendUtf8(folded, textMatch::fold(textMatch::nextChar(p, end)));
        }
        return folded.empty() ? SQLITE_OK : giveToken(token, context, folded, 0, bytes);
    }
    std::string previous;
    int previousStart = 0;
    while (p < end) {
        const int start = int(p - reinterpret_cast<const unsigned char*>(text));
        folded.clear();
        appendUtf8(folded, textMatch::fold(textMatch::nextChar(p, end)));
        const int stop = int(p - reinterpret_cast<const unsigned char*>(text));
        // The text Ab gives a (bytes 0 to 1), b (1 to 2) and ab (0 to 2); the offsets count bytes
        // of the original text, not of the folded one. A nonzero result from the callback ends the
        // work and goes back to FTS5.
        if (int rc = giveToken(token, context, folded, start, stop); rc != SQLITE_OK) {
            return rc;
        }
        // Empty only before the first character, since a folded character takes at least one byte.
        if (!previous.empty()) {
            if (int rc = giveToken(token, context, previous + folded, previousStart, stop); rc != SQLITE_OK) {
                return rc;
            }
        }
        previous = folded;
        previousStart = start;
    }
    return SQLITE_OK;
}

// The tokenizer keeps no state: one instance serves every table.
int create(void*, const char**, int, Fts5Tokenizer** out) {
    static int instance = 0;
    *out = reinterpret_cast<Fts5Tokenizer*>(&instance);
    return SQLITE_OK;
}

void destroy(Fts5Tokenizer*) {}

// The fts5() SQL function writes the API pointer through the bound address during the step.
// Without FTS5 the prepare fails, the pointer stays null, and finalizing a null statement does
// nothing.
fts5_api* fts5Api(sqlite3* db) {
    fts5_api* api = nullptr;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &statement, nullptr) == SQLITE_OK) {
        sqlite3_bind_pointer(statement, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
        sqlite3_step(statement);
    }
    sqlite3_finalize(statement);
    return api;
}

} // namespace

void install(SqliteConnection& connection) {
    static fts5_tokenizer tokenizer{&create, &destroy, &tokenize};
    fts5_api* api = fts5Api(connection.handle());
    if (api && api->xCreateTokenizer(api, kName, nullptr, &tokenizer, nullptr) != SQLITE_OK) {
        throw DatabaseError(QString::fromUtf8(sqlite3_errmsg(connection.handle())));
    }
}

} // namespace brindle::pairTokenizer
