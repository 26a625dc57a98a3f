#include "data/NewestMatches.h"

#include <algorithm>
#include <functional>
#include <string>

namespace brindle {
namespace {

std::string newestFirstSql(const char* table) {
    return std::string("SELECT rowid FROM ") + table + " WHERE " + table + " MATCH ? ORDER BY rowid DESC";
}

} // namespace

NewestMatches::NewestMatches(SqliteConnection& connection, const char* table, const QString& expression,
                             const QString& searched, std::int64_t nearRowids, int singleChecks,
                             const std::atomic<bool>* superseded)
    : _connection(connection), _searched(searched), _superseded(superseded),
      _newestFirst(connection.reuse(newestFirstSql(table))),
      _nearRowids(std::max<std::int64_t>(nearRowids, 1)), _singleChecks(singleChecks) {
    _newestFirst.bind(1, expression);
}

bool NewestMatches::holds(std::int64_t rowid) {
    // Every match at or above the last one read is known. A row not far below it is where a
    // walk in list order goes next, so the read goes on; "far" grows with the rowids read.
    while (!_complete && (_known.empty() || rowid < _known.back())) {
        const std::int64_t last = _known.empty() ? rowid : _known.back();
        const std::int64_t span = _known.empty() ? 0 : _known.front() - last;
        if (last - rowid > std::max(span, _nearRowids) && _singleChecks > 0) {
            --_singleChecks;
            // The index is slow to ask about one row; the row's text answers the same.
            Statement single =
                _connection.reuse("SELECT text_contains(body_text, ?) FROM clip_entries WHERE rowid = ?");
            single.bind(1, _searched).bind(2, rowid);
            return single.step() && single.integer(0) == 1;
        }
        readOne();
    }
    return std::binary_search(_known.begin(), _known.end(), rowid, std::greater<>());
}

bool NewestMatches::readOne() {
    if (_complete) {
        return false;
    }
    if (_known.size() % 256 == 0) {
        throwIfStopped(_superseded);
    }
    if (!_newestFirst.step()) {
        _complete = true;
        return false;
    }
    _known.push_back(_newestFirst.integer(0));
    return true;
}

} // namespace brindle
