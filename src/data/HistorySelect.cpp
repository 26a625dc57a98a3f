#include "data/HistorySelect.h"

#include "data/ClipRepository_p.h"

namespace brindle {
namespace {

constexpr int kMinFtsCodePoints = 3;

constexpr auto kOrder = " ORDER BY pinned DESC, pinned_at_ms DESC, hlc_physical DESC, hlc_counter DESC";

// Picks the rows by their sort keys alone, then reads those rows whole: sorting whole rows would
// drag every row's text through the sorter.
std::string listSql(const char* condition) {
    return clipRows::selectSql("WHERE rowid IN (SELECT rowid FROM clip_entries WHERE deleted = 0") + condition +
           kOrder + " LIMIT " + std::to_string(HistorySelect::kLimit) + ")" + kOrder;
}

} // namespace

std::optional<QString> ftsMatchQuery(const QString& text) {
    const QString collapsed = text.simplified();
    if (collapsed.toUcs4().size() < kMinFtsCodePoints) {
        return std::nullopt;
    }
    QString phrase = collapsed;
    phrase.replace(u'"', QStringLiteral("\"\""));
    return u'"' + phrase + u'"';
}

HistorySelect HistorySelect::forQuery(const std::optional<QString>& query, bool ftsAvailable) {
    const QString q = query ? query->trimmed() : QString();
    if (q.isEmpty()) {
        return {listSql(""), std::nullopt};
    }
    if (const auto match = ftsAvailable ? ftsMatchQuery(q) : std::nullopt) {
        QString expression = *match;
        expression.remove(QChar(u'\0'));
        return {listSql(" AND id IN (SELECT entry_id FROM clip_fts WHERE clip_fts MATCH ?)"), expression};
    }
    return {listSql(" AND body_text LIKE ?"), u'%' + q + u'%'};
}

std::vector<ClipEntry> HistorySelect::run(SqliteConnection& connection) const {
    Statement select = connection.prepare(sql.c_str());
    if (argument) {
        select.bind(1, *argument);
    }
    return clipRows::readAll(select);
}

} // namespace brindle
