#pragma once

#include "core/ClipEntry.h"
#include "data/Sqlite.h"

#include <optional>
#include <string>
#include <vector>

namespace brindle {

// The full-text MATCH expression for a search text: one phrase of the text as typed (only
// trimmed), or none when it is shorter than the three code points a trigram index needs.
std::optional<QString> ftsMatchQuery(const QString& text);

// The select that lists the history for one search text. The search text only ever reaches
// SQLite as a bound parameter, never as part of the statement, and always matches literally:
// through the full-text index, or by scanning the texts with text_contains (TextMatch.h), which
// folds case the same way.
struct HistorySelect {
    static constexpr int kLimit = 200;
    // Below this many full-text matches, sorting the matches beats walking the list order.
    static constexpr int kFewMatches = 4000;

    std::string sql;
    std::optional<QString> argument;          // the MATCH expression or the searched text
    std::optional<std::string> fewMatchesSql; // full-text searches only; takes the matches' rowids

    static HistorySelect forQuery(const std::optional<QString>& query, bool ftsAvailable);

    std::vector<ClipEntry> run(SqliteConnection& connection) const;
};

} // namespace brindle
