#pragma once

#include "core/ClipEntry.h"
#include "data/ClipRepository.h"
#include "data/Sqlite.h"

#include <optional>
#include <vector>

// Statement helpers shared by the parts of ClipRepository.
namespace brindle::clipRows {

// The fourteen columns of clip_entries, in table order.
inline constexpr auto kColumns =
    "id, hlc_physical, hlc_counter, hlc_node_id, type, content_hash, body_text, blob_ref, byte_size, "
    "pinned, pinned_at_ms, deleted, deleted_at_ms, meta_json";

// Writes the entry as a whole row; an existing row with its id is replaced.
void insertOrReplace(SqliteConnection& connection, const ClipEntry& entry);

// "SELECT <all columns> FROM clip_entries " followed by `tail`.
std::string selectSql(const char* tail);

// The rowids as a JSON array, for a statement that reads them with json_each: one statement
// serves any number of rows, so it is prepared once.
QByteArray jsonArray(const std::vector<std::int64_t>& rowids);

std::vector<ClipEntry> readAll(Statement& select);
std::optional<ClipEntry> readFirst(Statement& select);

// Makes the row of `id` a tombstone deleted at `deletedAtMs` and drops its text; the change
// names the row's image when no live row refers to it any more.
ClipRepository::Change markDeleted(SqliteConnection& connection, const QString& id, std::int64_t deletedAtMs);

// Runs an UPDATE that makes rows tombstones and returns their blob_ref: counts the rows and
// names the images that no live row refers to any more.
ClipRepository::Change tombstoned(SqliteConnection& connection, Statement& update);

// The names among `refs`, each once, that no live row refers to.
QStringList unreferenced(SqliteConnection& connection, const QStringList& refs);

} // namespace brindle::clipRows
