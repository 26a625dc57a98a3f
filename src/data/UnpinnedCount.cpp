/*
 * Keeps a one-row table in step with the unpinned, undeleted rows of clip_entries, so that reading
 * their number costs one lookup. install must come before read, since it makes the table and
 * triggers and sets the first value; from then on the triggers adjust it within the statements
 * that change the rows.
 */
#include "data/UnpinnedCount.h"

#include "core/Log.h"

#include <optional>

namespace brindle::unpinnedCount {
namespace {

// The update trigger fires only when a row enters or leaves the counted set: pinning a live row
// gives live + 0 - 1, while marking a pinned one deleted leaves both sides false and the count
// alone.
constexpr const char* kCreate[] = {
    "CREATE TABLE IF NOT EXISTS clip_unpinned_count (id INTEGER PRIMARY KEY CHECK (id = 1), "
    "live INTEGER NOT NULL)",
    "CREATE TRIGGER IF NOT EXISTS clip_unpinned_count_insert AFTER INSERT ON clip_entries "
    "WHEN new.pinned = 0 AND new.deleted = 0 BEGIN\n"
    "  UPDATE clip_unpinned_count SET live = live + 1;\nEND",
    "CREATE TRIGGER IF NOT EXISTS clip_unpinned_count_delete AFTER DELETE ON clip_entries "
    "WHEN old.pinned = 0 AND old.deleted = 0 BEGIN\n"
    "  UPDATE clip_unpinned_count SET live = live - 1;\nEND",
    "CREATE TRIGGER IF NOT EXISTS clip_unpinned_count_update AFTER UPDATE OF pinned, deleted ON clip_entries "
    "WHEN (old.pinned = 0 AND old.deleted = 0) <> (new.pinned = 0 AND new.deleted = 0) BEGIN\n"
    "  UPDATE clip_unpinned_count SET live = live + (new.pinned = 0 AND new.deleted = 0) "
    "- (old.pinned = 0 AND old.deleted = 0);\nEND",
};

std::optional<std::int64_t> stored(SqliteConnection& connection) {
    Statement live = connection.reuse("SELECT live FROM clip_unpinned_count WHERE id = 1");
    return live.step() ? std::optional(live.integer(0)) : std::nullopt;
}

std::int64_t counted(SqliteConnection& connection) {
    // INDEXED BY makes the prepare fail when the index is missing, so it must exist before install
    // runs.
    Statement count = connection.prepare("SELECT count(*) FROM clip_entries INDEXED BY idx_clip_entries_trim "
                                         "WHERE pinned = 0 AND deleted = 0");
    count.step();
    return count.integer(0);
}

} // namespace

void install(SqliteConnection& connection) {
    connection.transaction([&] {
        for (const char* sql : kCreate) {
            connection.exec(sql);
        }
        const std::optional<std::int64_t> live = stored(connection);
        const std::int64_t rows = counted(connection);
        // An empty optional equals no number, so a new table goes on to the insert without the log
        // line. With 40 stored and 42 counted, the line is written and 42 replaces 40.
        if (live == rows) {
            return;
        }
        if (live) {
            logLine(QStringLiteral("history count repaired: %1 stored, %2 counted").arg(*live).arg(rows));
        }
        connection.prepare("INSERT OR REPLACE INTO clip_unpinned_count (id, live) VALUES (1, ?)")
            .bind(1, rows)
            .run();
    });
}

std::int64_t read(SqliteConnection& connection) {
    const std::optional<std::int64_t> live = stored(connection);
    if (!live) {
        throw DatabaseError(QStringLiteral("the history count is missing"));
    }
    return *live;
}

} // namespace brindle::unpinnedCount
