#include "data/HistorySelect.h"

#include "data/ClipRepository_p.h"

namespace brindle {
namespace {

constexpr int kMinFtsCodePoints = 3;

constexpr auto kOrder = " ORDER BY pinned DESC, pinned_at_ms DESC, hlc_physical DESC, hlc_counter DESC";

// Picks the rows by their sort keys alone, then reads those rows whole: sorting whole rows would
// drag every row's text through the sorter.
std::string listSql(const char* condition, const char* source = "clip_entries") {
    return clipRows::selectSql("WHERE rowid IN (SELECT rowid FROM ") + source + " WHERE deleted = 0" + condition +
           kOrder + " LIMIT " + std::to_string(HistorySelect::kLimit) + ")" + kOrder;
}

constexpr auto kFtsCondition = " AND rowid IN (SELECT rowid FROM clip_fts WHERE clip_fts MATCH ?)";

// The matching rowids as a JSON array when there are fewer than `limit`, else none.
std::optional<QString> fewMatches(SqliteConnection& connection, const QString& expression, int limit) {
    Statement matches = connection.prepare("SELECT rowid FROM clip_fts WHERE clip_fts MATCH ? LIMIT ?");
    matches.bind(1, expression).bind(2, std::int64_t(limit));
    QString rowids = QStringLiteral("[");
    int count = 0;
    while (matches.step()) {
        if (++count >= limit) {
            return std::nullopt;
        }
        rowids += (count > 1 ? QStringLiteral(",") : QString()) + QString::number(matches.integer(0));
    }
    return rowids + u']';
}

} // namespace

std::optional<QString> ftsMatchQuery(const QString& text) {
    QString phrase = text.trimmed();
    if (phrase.toUcs4().size() < kMinFtsCodePoints) {
        return std::nullopt;
    }
    // The index holds a NUL as a space, and its query text would end at one.
    phrase.replace(QChar(u'\0'), u' ');
    phrase.replace(u'"', QStringLiteral("\"\""));
    return u'"' + phrase + u'"';
}

HistorySelect HistorySelect::forQuery(const std::optional<QString>& query, bool ftsAvailable) {
    const QString q = query ? query->trimmed() : QString();
    if (q.isEmpty()) {
        return {listSql(""), std::nullopt, std::nullopt};
    }
    if (const auto match = ftsAvailable ? ftsMatchQuery(q) : std::nullopt) {
        // Many matches: walk the list order until 200 are found. Few: fetch them and sort.
        return {listSql(kFtsCondition), *match,
                listSql(" AND rowid IN (SELECT value FROM json_each(?))", "clip_entries NOT INDEXED")};
    }
    return {listSql(" AND text_contains(body_text, ?)"), q, std::nullopt};
}

std::vector<ClipEntry> HistorySelect::run(SqliteConnection& connection) const {
    if (fewMatchesSql) {
        // The matches are read once; the list is then made from their rowids.
        if (const auto rowids = fewMatches(connection, *argument, kFewMatches)) {
            Statement select = connection.prepare(fewMatchesSql->c_str());
            select.bind(1, *rowids);
            return clipRows::readAll(select);
        }
    }
    Statement select = connection.prepare(sql.c_str());
    if (argument) {
        select.bind(1, *argument);
    }
    return clipRows::readAll(select);
}

} // namespace brindle
