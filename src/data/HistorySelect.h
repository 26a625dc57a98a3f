#pragma once

#include "core/ClipEntry.h"
#include "data/Sqlite.h"

#include <atomic>
#include <optional>
#include <string>
#include <vector>

namespace brindle {

// The full-text MATCH expression for a search text: one phrase of the text as typed (only
// trimmed), or none when it is shorter than the three code points a trigram index needs.
std::optional<QString> ftsMatchQuery(const QString& text);
// A cheaper full-text MATCH expression for a text longer than HistorySelect::kLongSearch code
// points (only trimmed): it finds every row that the phrase finds, and may find others, which the
// row's text then rules out. None for shorter texts: their terms are fewer, and a third of them
// finds too many rows that are not matches.
std::optional<QString> ftsCandidatesQuery(const QString& text);
// The MATCH expression of the short-search index for a text of one or two code points (only
// trimmed), or none for any other text.
std::optional<QString> shortMatchQuery(const QString& text);

// How the history is listed for one search text. The search text only ever reaches SQLite as
// a bound parameter, never as part of a statement, and always matches literally: through the
// full-text index (three or more characters), the short-search index (one or two), or by
// scanning the texts with text_contains (TextMatch.h) where the index is missing; all three
// fold case the same way.
struct HistorySelect {
    static constexpr int kLimit = 200;
    // Below this many index matches, when all are known, sorting them beats walking the list:
    // sorting reads each match's row, the walk reads index entries until kLimit matches are met.
    static constexpr int kFewMatches = 1000;
    // How far below the matches read so far (in rowids, or the span read when that is larger)
    // the walk may meet a row before the row is asked about alone instead of reading on.
    static constexpr int kNearRowids = 512;
    // Rows asked about alone before the read goes on down to them instead.
    static constexpr int kSingleChecks = 64;
    // The share of the rowids, newest first, whose matches are read before the older ones: a
    // quarter holds the list of most searches that match one row in a hundred.
    static constexpr int kNewestShare = 4;
    // Searches longer than this match few rows, and every read of the index costs them more
    // (one term for each character), so their matches are read at once, through a third of
    // their terms (ftsCandidatesQuery).
    static constexpr int kLongSearch = 12;

    enum class Form { newest, fullText, shortText, scan };

    Form form = Form::newest;
    std::optional<QString> argument; // the MATCH expression or the searched text
    QString searched;                // the text as typed, trimmed
    // Where it reads the few matches of a search, the index is asked this instead, when there is
    // one, and each row it finds is checked against its text.
    std::optional<QString> candidates;
    int fewMatches = kFewMatches;
    int nearRowids = kNearRowids;
    int singleChecks = kSingleChecks;
    int newestShare = kNewestShare;

    static HistorySelect forQuery(const std::optional<QString>& query, bool ftsAvailable,
                                  bool shortIndexAvailable);

    // Runs the select. When `superseded` turns true the run stops early and throws
    // DatabaseError::kInterrupted.
    std::vector<ClipEntry> run(SqliteConnection& connection,
                               const std::atomic<bool>* superseded = nullptr) const;
};

} // namespace brindle
