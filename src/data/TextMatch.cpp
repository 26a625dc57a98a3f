#include "data/TextMatch.h"

#include <QChar>
#include <array>
#include <memory>
#include <sqlite3.h>
#include <string>
#include <unordered_map>
#include <vector>

namespace brindle::textMatch {
namespace {

// The trigram tokenizer folds with the case tables of this Unicode version; letters that
// gained a case mapping later are left as they are, by the index and so by us.
constexpr auto kIndexUnicode = QChar::Unicode_6_1;

// The first byte of a character's UTF-8 form.
unsigned char leadByte(char32_t c) {
    const char32_t lead = c < 0x80      ? c
                          : c < 0x800   ? 0xC0 | (c >> 6)
                          : c < 0x10000 ? 0xE0 | (c >> 12)
                                        : 0xF0 | (c >> 18);
    return static_cast<unsigned char>(lead);
}

// For each folded character, the other characters that fold to it; built once.
const std::unordered_map<char32_t, std::vector<char32_t>>& foldedFrom() {
    static const auto map = [] {
        std::unordered_map<char32_t, std::vector<char32_t>> from;
        for (char32_t c = 0; c < 0x110000; ++c) {
            if (const char32_t folded = fold(c); folded != c) {
                from[folded].push_back(c);
            }
        }
        return from;
    }();
    return map;
}

// The searched text, folded, with its prefix table, so that the text is read once, forwards,
// and the bytes that can start a character folding to its first one, so that the rest is
// passed over without decoding.
struct Needle {
    std::u32string text;
    std::vector<std::size_t> fallback; // longest proper prefix of text[0..i] that ends there too
    std::array<bool, 256> starts{};
};

Needle makeNeedle(const unsigned char* p, const unsigned char* end) {
    Needle needle;
    while (p < end) {
        needle.text.push_back(fold(nextChar(p, end)));
    }
    if (!needle.text.empty()) {
        const char32_t first = needle.text.front();
        needle.starts[leadByte(first)] = true;
        if (const auto others = foldedFrom().find(first); others != foldedFrom().end()) {
            for (const char32_t c : others->second) {
                needle.starts[leadByte(c)] = true;
            }
        }
    }
    needle.fallback.assign(needle.text.size(), 0);
    for (std::size_t i = 1, k = 0; i < needle.text.size(); ++i) {
        while (k > 0 && needle.text[i] != needle.text[k]) {
            k = needle.fallback[k - 1];
        }
        if (needle.text[i] == needle.text[k]) {
            ++k;
        }
        needle.fallback[i] = k;
    }
    return needle;
}

bool contains(const unsigned char* p, const unsigned char* end, const Needle& needle) {
    if (needle.text.empty()) {
        return true;
    }
    std::size_t matched = 0;
    while (p < end) {
        if (matched == 0) {
            // Lead bytes and continuation bytes differ, so no character is entered midway.
            while (p < end && !needle.starts[*p]) {
                ++p;
            }
            if (p == end) {
                break;
            }
        }
        const char32_t c = fold(nextChar(p, end));
        while (matched > 0 && c != needle.text[matched]) {
            matched = needle.fallback[matched - 1];
        }
        if (c == needle.text[matched] && ++matched == needle.text.size()) {
            return true;
        }
    }
    return false;
}

void textContains(sqlite3_context* context, int, sqlite3_value** args) {
    if (sqlite3_value_type(args[0]) == SQLITE_NULL || sqlite3_value_type(args[1]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    // The searched text is the same for every row of a statement: fold it once.
    const auto* needle = static_cast<const Needle*>(sqlite3_get_auxdata(context, 1));
    std::unique_ptr<Needle> made;
    if (!needle) {
        const unsigned char* searched = sqlite3_value_text(args[1]);
        made = std::make_unique<Needle>(makeNeedle(searched, searched + sqlite3_value_bytes(args[1])));
        needle = made.get();
    }
    const unsigned char* text = sqlite3_value_text(args[0]);
    sqlite3_result_int(context, contains(text, text + sqlite3_value_bytes(args[0]), *needle) ? 1 : 0);
    if (made) {
        // SQLite may free it at once, so this comes last.
        sqlite3_set_auxdata(context, 1, made.release(), [](void* p) { delete static_cast<Needle*>(p); });
    }
}

} // namespace

char32_t nextChar(const unsigned char*& p, const unsigned char* end) {
    const unsigned char lead = *p++;
    if (lead < 0x80) {
        return lead;
    }
    int length = 0;
    char32_t c = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 1;
        c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 2;
        c = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 3;
        c = lead & 0x07;
    } else {
        return 0xFFFD;
    }
    if (end - p < length) {
        return 0xFFFD;
    }
    for (int i = 0; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80) {
            return 0xFFFD;
        }
        c = (c << 6) | (p[i] & 0x3F);
    }
    p += length;
    return c;
}

char32_t fold(char32_t c) {
    if (c < 0x80) {
        if (c >= 'A' && c <= 'Z') {
            return c + ('a' - 'A');
        }
        // The index reads a NUL as a space (a NUL would end its text).
        return c == 0 ? U' ' : c;
    }
    // SQLite reads these two noncharacters as the replacement character.
    if (c == 0xFFFE || c == 0xFFFF) {
        return 0xFFFD;
    }
    const char32_t folded = QChar::toCaseFolded(c);
    if (folded == c || QChar::unicodeVersion(c) > kIndexUnicode ||
        QChar::unicodeVersion(folded) > kIndexUnicode) {
        return c;
    }
    return folded;
}

void install(SqliteConnection& connection) {
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    if (sqlite3_create_function_v2(connection.handle(), "text_contains", 2, flags, nullptr, &textContains,
                                   nullptr, nullptr, nullptr) != SQLITE_OK) {
        throw DatabaseError(QString::fromUtf8(sqlite3_errmsg(connection.handle())));
    }
}

} // namespace brindle::textMatch
