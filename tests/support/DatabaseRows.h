#pragma once

#include "data/Sqlite.h"

#include <QFile>
#include <QString>
#include <string>

namespace brindle::test {

// Counts the history rows of a database file that match an SQL condition written by the test
// itself; 0 while the program has not made the file or its table yet.
inline int rowsIn(const QString& databasePath, const char* where) {
    if (!QFile::exists(databasePath)) {
        return 0;
    }
    SqliteConnection db(databasePath);
    Statement table =
        db.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'clip_entries'");
    if (!table.step()) {
        return 0;
    }
    Statement count = db.prepare((std::string("SELECT count(*) FROM clip_entries WHERE ") + where).c_str());
    return count.step() ? int(count.integer(0)) : 0;
}

} // namespace brindle::test
