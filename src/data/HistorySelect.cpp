#include "data/HistorySelect.h"

#include "data/ClipRepository_p.h"
#include "data/NewestMatches.h"

#include <algorithm>
#include <limits>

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

// What the index is asked for one search, and how: through the candidates' expression with each
// row checked against its text when the select has one, else through the exact expression.
struct IndexQuery {
    explicit IndexQuery(const HistorySelect& select)
        : table(select.form == HistorySelect::Form::fullText ? "clip_fts" : "clip_short"),
          expression(select.candidates.value_or(*select.argument)),
          checked(select.candidates ? std::optional(select.searched) : std::nullopt) {}

    const char* table;
    QString expression;
    std::optional<QString> checked;
};

// The matching rowids in (after, upTo] when there are fewer than `limit`, else none.
std::optional<std::vector<std::int64_t>> matchesBetween(SqliteConnection& connection, const IndexQuery& query,
                                                        std::int64_t after, std::int64_t upTo,
                                                        std::int64_t limit) {
    const std::string table = query.table;
    const std::string check =
        query.checked
            ? " AND text_contains((SELECT body_text FROM clip_entries WHERE rowid = " + table + ".rowid), ?5)"
            : "";
    const std::string sql = "SELECT rowid FROM " + table + " WHERE " + table +
                            " MATCH ?1 AND rowid > ?2 AND rowid <= ?3" + check + " LIMIT ?4";
    Statement matches = connection.reuse(sql);
    matches.bind(1, query.expression).bind(2, after).bind(3, upTo).bind(4, limit);
    if (query.checked) {
        matches.bind(5, *query.checked);
    }
    std::vector<std::int64_t> rowids;
    while (matches.step()) {
        if (std::int64_t(rowids.size()) + 1 >= limit) {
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

// The rowid above which the newest share of the rows lies.
std::int64_t newestShareStart(SqliteConnection& connection, int share) {
    Statement bounds = connection.reuse(
        "SELECT (SELECT min(rowid) FROM clip_entries), (SELECT max(rowid) FROM clip_entries)");
    bounds.step();
    const std::int64_t first = bounds.integer(0);
    const std::int64_t last = bounds.integer(1);
    return last - (last - first + 1) / std::max(share, 1);
}

// The list when the matches among the newest rows make it whole: kLimit rows, and no older row
// that would list above the last of them. Rows keep the stamps they were stored with, and most
// are stored newer than every row before them, so this holds unless sync merged older entries
// in late. Pinned rows list first whatever their age: the older ones that match are added.
std::optional<std::vector<ClipEntry>> listFromNewest(SqliteConnection& connection, const QString& searched,
                                                     std::vector<std::int64_t> rowids,
                                                     std::int64_t newestAbove) {
    Statement pinned = connection.reuse("SELECT rowid FROM clip_entries INDEXED BY idx_clip_entries_list "
                                        "WHERE deleted = 0 AND pinned = 1 AND rowid <= ? "
                                        "AND text_contains(body_text, ?)");
    pinned.bind(1, newestAbove).bind(2, searched);
    while (pinned.step()) {
        rowids.push_back(pinned.integer(0));
    }
    if (rowids.size() < std::size_t(HistorySelect::kLimit)) {
        return std::nullopt;
    }
    std::vector<ClipEntry> list = rowsOf(connection, rowids);
    if (list.size() < std::size_t(HistorySelect::kLimit)) {
        return std::nullopt;
    }
    if (const ClipEntry& last = list.back(); !last.pinned) {
        // Any older row counts, listed or not: the stamp index alone answers that.
        Statement above =
            connection.reuse("SELECT 1 FROM clip_entries INDEXED BY idx_clip_entries_hlc "
                             "WHERE (hlc_physical, hlc_counter) >= (?, ?) AND rowid <= ? LIMIT 1");
        above.bind(1, last.hlc.physical).bind(2, last.hlc.counter).bind(3, newestAbove);
        if (above.step()) {
            return std::nullopt;
        }
    }
    return list;
}

// Lists through an index. Few matches are read at once and sorted, the newest rows' first
// unless the search is long; for many, the list is walked in order against the newest matches.
std::vector<ClipEntry> indexedList(const HistorySelect& select, SqliteConnection& connection,
                                   const std::atomic<bool>* superseded) {
    constexpr std::int64_t kNoRowid = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t kLastRowid = std::numeric_limits<std::int64_t>::max();
    const IndexQuery query(select);
    const bool longSearch = select.searched.toUcs4().size() > HistorySelect::kLongSearch;
    const std::int64_t newestAbove = longSearch ? kNoRowid : newestShareStart(connection, select.newestShare);
    auto matches = matchesBetween(connection, query, newestAbove, kLastRowid, select.fewMatches);
    if (matches && newestAbove != kNoRowid) {
        if (auto list = listFromNewest(connection, select.searched, *matches, newestAbove)) {
            return std::move(*list);
        }
        throwIfStopped(superseded);
        const auto older = matchesBetween(connection, query, kNoRowid, newestAbove,
                                          select.fewMatches - std::int64_t(matches->size()));
        if (older) {
            matches->insert(matches->end(), older->begin(), older->end());
        } else {
            matches.reset();
        }
    }
    if (matches) {
        return rowsOf(connection, *matches);
    }
    NewestMatches newest(connection, query.table, *select.argument, select.searched, select.nearRowids,
                         select.singleChecks, superseded);
    return rowsOf(connection, firstInListOrder(connection, newest, superseded));
}

} // namespace

std::optional<QString> ftsMatchQuery(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.toUcs4().size() < kMinFtsCodePoints) {
        return std::nullopt;
    }
    return phrase(trimmed);
}

std::optional<QString> ftsCandidatesQuery(const QString& text) {
    const QList<uint> codePoints = text.trimmed().toUcs4();
    const qsizetype length = codePoints.size();
    if (length <= HistorySelect::kLongSearch) {
        return std::nullopt;
    }
    // Trigrams side by side cover the text with a third of its trigrams, the last one where the
    // text ends; every row that holds the text holds them all within its length.
    QStringList pieces;
    for (qsizetype start = 0;; start = std::min(start + kMinFtsCodePoints, length - kMinFtsCodePoints)) {
        pieces << phrase(QString::fromUcs4(reinterpret_cast<const char32_t*>(codePoints.data() + start),
                                           kMinFtsCodePoints));
        if (start == length - kMinFtsCodePoints) {
            break;
        }
    }
    return QStringLiteral("NEAR(%1, %2)").arg(pieces.join(u' ')).arg(length);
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
        return {Form::fullText, *match, q, ftsCandidatesQuery(q)};
    }
    if (const auto match = shortIndexAvailable ? shortMatchQuery(q) : std::nullopt) {
        return {Form::shortText, *match, q, std::nullopt};
    }
    return {Form::scan, q, q, std::nullopt};
}

std::vector<ClipEntry> HistorySelect::run(SqliteConnection& connection,
                                          const std::atomic<bool>* superseded) const {
    throwIfStopped(superseded);
    if (form == Form::fullText || form == Form::shortText) {
        return indexedList(*this, connection, superseded);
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
