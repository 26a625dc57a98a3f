#include "data/HistorySelect.h"

#include "data/ClipRepository_p.h"

#include <algorithm>

namespace brindle {
namespace {

constexpr int kMinFtsCodePoints = 3;

// A walk in list order reads this many rows before it asks the index which of them match,
// doubling up to the largest chunk; neighbouring rowids closer than the gap are asked as one
// range.
constexpr int kFirstChunk = 256;
constexpr int kLargestChunk = 8192;
constexpr std::int64_t kRangeGap = 64;

constexpr auto kOrder = " ORDER BY pinned DESC, pinned_at_ms DESC, hlc_physical DESC, hlc_counter DESC";

// Picks the rows by their sort keys alone, then reads those rows whole: sorting whole rows would
// drag every row's text through the sorter.
std::string listSql(const char* condition, const char* source = "clip_entries") {
    return clipRows::selectSql("WHERE rowid IN (SELECT rowid FROM ") + source + " WHERE deleted = 0" +
           condition + kOrder + " LIMIT " + std::to_string(HistorySelect::kLimit) + ")" + kOrder;
}

const char* indexTable(HistorySelect::Form form) {
    return form == HistorySelect::Form::fullText ? "clip_fts" : "clip_short";
}

void stopIfSuperseded(const std::atomic<bool>* superseded) {
    if (superseded && superseded->load()) {
        throw DatabaseError(QStringLiteral("interrupted"), DatabaseError::kInterrupted);
    }
}

// The matching rowids when there are fewer than `limit`, else none.
std::optional<std::vector<std::int64_t>> allMatches(SqliteConnection& connection, const char* table,
                                                    const QString& expression, int limit) {
    const std::string sql =
        std::string("SELECT rowid FROM ") + table + " WHERE " + table + " MATCH ? LIMIT ?";
    Statement matches = connection.reuse(sql);
    matches.bind(1, expression).bind(2, std::int64_t(limit));
    std::vector<std::int64_t> rowids;
    while (matches.step()) {
        if (int(rowids.size()) + 1 >= limit) {
            return std::nullopt;
        }
        rowids.push_back(matches.integer(0));
    }
    return rowids;
}

// The first kLimit matching rows in list order, found by walking the list and asking the index
// about a chunk of rows at a time, so a search that matches most rows stops after a few chunks
// instead of reading every match. Rows are mostly stored in list order, so a chunk's rowids
// make a few tight ranges.
std::vector<std::int64_t> firstInListOrder(SqliteConnection& connection, const char* table,
                                           const QString& expression, const std::atomic<bool>* superseded) {
    static const std::string walkSql =
        std::string("SELECT rowid FROM clip_entries INDEXED BY idx_clip_entries_list WHERE deleted = 0") +
        kOrder;
    Statement walk = connection.reuse(walkSql);
    const std::string rangeSql =
        std::string("SELECT rowid FROM ") + table + " WHERE " + table + " MATCH ? AND rowid BETWEEN ? AND ?";
    Statement inRange = connection.reuse(rangeSql);
    std::vector<std::int64_t> found;
    std::vector<std::int64_t> chunk;
    std::vector<std::int64_t> sorted;
    std::vector<std::int64_t> matched;
    bool more = true;
    for (std::size_t chunkSize = kFirstChunk; more && found.size() < std::size_t(HistorySelect::kLimit);
         chunkSize = std::min<std::size_t>(chunkSize * 2, kLargestChunk)) {
        stopIfSuperseded(superseded);
        chunk.clear();
        while (chunk.size() < chunkSize && (more = walk.step())) {
            chunk.push_back(walk.integer(0));
        }
        sorted = chunk;
        std::sort(sorted.begin(), sorted.end());
        matched.clear();
        for (std::size_t first = 0; first < sorted.size();) {
            std::size_t last = first;
            while (last + 1 < sorted.size() && sorted[last + 1] - sorted[last] <= kRangeGap) {
                ++last;
            }
            inRange.bind(1, expression).bind(2, sorted[first]).bind(3, sorted[last]);
            while (inRange.step()) {
                matched.push_back(inRange.integer(0));
            }
            inRange.reset();
            first = last + 1;
        }
        std::sort(matched.begin(), matched.end());
        for (const std::int64_t rowid : chunk) {
            if (found.size() < std::size_t(HistorySelect::kLimit) &&
                std::binary_search(matched.begin(), matched.end(), rowid)) {
                found.push_back(rowid);
            }
        }
    }
    return found;
}

// The first kLimit rows holding `searched` among the `newest` rows of the list, or fewer when
// they are not all there.
std::vector<std::int64_t> firstAmongNewest(SqliteConnection& connection, const QString& searched,
                                           int newest) {
    static const std::string sql = std::string("SELECT rowid, text_contains(body_text, ?) FROM clip_entries "
                                               "INDEXED BY idx_clip_entries_list WHERE deleted = 0") +
                                   kOrder + " LIMIT ?";
    Statement newestRows = connection.reuse(sql);
    newestRows.bind(1, searched).bind(2, std::int64_t(newest));
    std::vector<std::int64_t> found;
    // A quarter of the way in, fewer than half the matches that density needs means a sparse
    // search: stop reading texts and leave it to the index.
    const std::size_t probe = std::size_t(newest) / 4;
    for (std::size_t read = 0; found.size() < std::size_t(HistorySelect::kLimit) && newestRows.step();
         ++read) {
        if (read == probe && found.size() * 2 * std::size_t(newest) < probe * HistorySelect::kLimit) {
            break;
        }
        if (newestRows.integer(1) == 1) {
            found.push_back(newestRows.integer(0));
        }
    }
    return found;
}

// The rows of `rowids`, in list order.
std::vector<ClipEntry> rowsOf(SqliteConnection& connection, const std::vector<std::int64_t>& rowids) {
    static const std::string sql =
        listSql(" AND rowid IN (SELECT value FROM json_each(?))", "clip_entries NOT INDEXED");
    QByteArray json = "[";
    for (std::size_t i = 0; i < rowids.size(); ++i) {
        json += (i > 0 ? "," : "") + QByteArray::number(qlonglong(rowids[i]));
    }
    json += ']';
    Statement select = connection.reuse(sql);
    select.bind(1, json);
    return clipRows::readAll(select);
}

// One phrase of the text: the index holds a NUL as a space, and its query text would end at one.
QString phrase(QString text) {
    text.replace(QChar(u'\0'), u' ');
    text.replace(u'"', QStringLiteral("\"\""));
    return u'"' + text + u'"';
}

} // namespace

std::optional<QString> ftsMatchQuery(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.toUcs4().size() < kMinFtsCodePoints) {
        return std::nullopt;
    }
    return phrase(trimmed);
}

std::optional<QString> shortMatchQuery(const QString& text) {
    const QString trimmed = text.trimmed();
    const auto codePoints = trimmed.toUcs4().size();
    if (codePoints < 1 || codePoints >= kMinFtsCodePoints) {
        return std::nullopt;
    }
    return phrase(trimmed);
}

HistorySelect HistorySelect::forQuery(const std::optional<QString>& query, bool ftsAvailable,
                                      bool shortIndexAvailable) {
    const QString q = query ? query->trimmed() : QString();
    if (q.isEmpty()) {
        return {};
    }
    if (const auto match = ftsAvailable ? ftsMatchQuery(q) : std::nullopt) {
        return {Form::fullText, *match, q};
    }
    if (const auto match = shortIndexAvailable ? shortMatchQuery(q) : std::nullopt) {
        return {Form::shortText, *match, q};
    }
    return {Form::scan, q, q};
}

std::vector<ClipEntry> HistorySelect::run(SqliteConnection& connection,
                                          const std::atomic<bool>* superseded) const {
    stopIfSuperseded(superseded);
    if (form == Form::fullText || form == Form::shortText) {
        // Few matches are read once and sorted; many are found among the newest rows, or else
        // by walking the list order.
        const char* table = indexTable(form);
        if (const auto rowids = allMatches(connection, table, *argument, fewMatches)) {
            return rowsOf(connection, *rowids);
        }
        if (const auto dense = firstAmongNewest(connection, searched, newestRead);
            dense.size() == std::size_t(kLimit)) {
            return rowsOf(connection, dense);
        }
        return rowsOf(connection, firstInListOrder(connection, table, *argument, superseded));
    }
    static const std::string newestSql = listSql("");
    static const std::string scanSql = listSql(" AND text_contains(body_text, ?)");
    Statement select = connection.reuse(form == Form::scan ? scanSql : newestSql);
    if (argument) {
        select.bind(1, *argument);
    }
    return clipRows::readAll(select);
}

} // namespace brindle
