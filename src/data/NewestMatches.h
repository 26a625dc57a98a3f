#pragma once

#include "data/Sqlite.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace brindle {

// The rows of one search index that match an expression, read newest rowid first and only as
// far as needed. The list order mostly follows rowids, so the first matches in list order are
// among the first read; a row far below those read so far (a pinned row, an entry merged in
// with an older stamp) is asked about on its own, until `singleChecks` rows have been, and
// after that the read goes on down to it.
class NewestMatches {
public:
    // `searched` is the text whose index `expression` is: a row holds it when its text does.
    NewestMatches(SqliteConnection& connection, const char* table, const QString& expression,
                  const QString& searched, std::int64_t nearRowids, int singleChecks,
                  const std::atomic<bool>* superseded);

    // Whether the row matches.
    bool holds(std::int64_t rowid);

private:
    bool readOne();

    SqliteConnection& _connection;
    QString _searched;
    const std::atomic<bool>* _superseded;
    Statement _newestFirst;
    std::int64_t _nearRowids;
    int _singleChecks;
    bool _complete = false;
    std::vector<std::int64_t> _known; // newest first
};

} // namespace brindle
