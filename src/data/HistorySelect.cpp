#include "data/HistorySelect.h"

#include "data/ClipRepository_p.h"
#include "data/NewestMatches.h"

#include <algorithm>

namespace brindle {
namespace {

constexpr int kMinFtsCodePoints = 3;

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

// The first kLimit matching rows in list order: the list is walked in order and each row looked
// up among the matches, so a search that matches most rows stops after a few hundred rows
// without reading every match.
std::vector<std::int64_t> firstInListOrder(SqliteConnection& connection, NewestMatches& matches,
                                           const std::atomic<bool>* superseded) {
    static const std::string walkSql =
        std::string("SELECT rowid FROM clip_entries INDEXED BY idx_clip_entries_list WHERE deleted = 0") +
        kOrder;
    constexpr int kStepsBetweenChecks = 1024;
    Statement walk = connection.reuse(walkSql);
    std::vector<std::int64_t> found;
    for (int steps = 1; found.size() < std::size_t(HistorySelect::kLimit) && walk.step(); ++steps) {
        if (steps % kStepsBetweenChecks == 0) {
            throwIfStopped(superseded);
        }
        if (const std::int64_t rowid = walk.integer(0); matches.holds(rowid)) {
            found.push_back(rowid);
        }
    }
    return found;
}

// The rows of `rowids`, in list order.
std::vector<ClipEntry> rowsOf(SqliteConnection& connection, const std::vector<std::int64_t>& rowids) {
    static const std::string sql =
        listSql(" AND rowid IN (SELECT value FROM json_each(?))", "clip_entries NOT INDEXED");
    Statement select = connection.reuse(sql);
    select.bind(1, clipRows::jsonArray(rowids));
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
    throwIfStopped(superseded);
    if (form == Form::fullText || form == Form::shortText) {
        // Few matches are read once and sorted; for many, the list is walked in order against
        // the newest matches.
        const char* table = indexTable(form);
        if (const auto rowids = allMatches(connection, table, *argument, fewMatches)) {
            return rowsOf(connection, *rowids);
        }
        NewestMatches matches(connection, table, *argument, searched, nearRowids, singleChecks, superseded);
        return rowsOf(connection, firstInListOrder(connection, matches, superseded));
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
