#include "data/AppDatabase.h"

#include "core/Log.h"

namespace brindle {
namespace {

constexpr auto kCreateTable = R"sql(
CREATE TABLE clip_entries (
  id TEXT NOT NULL PRIMARY KEY,
  hlc_physical INTEGER NOT NULL,
  hlc_counter INTEGER NOT NULL,
  hlc_node_id TEXT NOT NULL,
  type TEXT NOT NULL,
  content_hash TEXT NOT NULL,
  body_text TEXT NULL,
  blob_ref TEXT NULL,
  byte_size INTEGER NOT NULL,
  pinned INTEGER NOT NULL DEFAULT 0 CHECK (pinned IN (0, 1)),
  pinned_at_ms INTEGER NULL,
  deleted INTEGER NOT NULL DEFAULT 0 CHECK (deleted IN (0, 1)),
  deleted_at_ms INTEGER NULL,
  meta_json TEXT NOT NULL DEFAULT '{}'
))sql";

constexpr const char* kCreateIndexes[] = {
    "CREATE INDEX idx_clip_entries_hash ON clip_entries (content_hash)",
    "CREATE INDEX idx_clip_entries_hlc ON clip_entries (hlc_physical, hlc_counter)",
};

// Indexes added to the two above for the list and for trimming; files without them get them
// on their next open.
constexpr const char* kCreateAddedIndexes[] = {
    "CREATE INDEX IF NOT EXISTS idx_clip_entries_list ON clip_entries "
    "(deleted, pinned, pinned_at_ms, hlc_physical, hlc_counter, id)",
    // Lets trimming walk the newest unpinned live entries without reading any row.
    "CREATE INDEX IF NOT EXISTS idx_clip_entries_trim ON clip_entries (pinned, deleted, hlc_physical, "
    "hlc_counter)",
};

// The full-text rows share the rowids of their entries, so a trigger or a search reaches
// them by rowid instead of scanning the index's unindexed entry_id column.
constexpr const char* kFtsSetup[] = {
    R"sql(CREATE VIRTUAL TABLE IF NOT EXISTS clip_fts USING fts5(body, entry_id UNINDEXED, tokenize="trigram case_sensitive 0"))sql",
    "DROP TRIGGER IF EXISTS clip_fts_insert",
    "DROP TRIGGER IF EXISTS clip_fts_delete",
    "DROP TRIGGER IF EXISTS clip_fts_update",
    R"sql(CREATE TRIGGER clip_fts_insert AFTER INSERT ON clip_entries BEGIN
  INSERT INTO clip_fts(rowid, entry_id, body) VALUES (new.rowid, new.id, coalesce(new.body_text, ''));
END)sql",
    R"sql(CREATE TRIGGER clip_fts_delete AFTER DELETE ON clip_entries BEGIN
  DELETE FROM clip_fts WHERE rowid = old.rowid;
END)sql",
    R"sql(CREATE TRIGGER clip_fts_update AFTER UPDATE OF body_text ON clip_entries BEGIN
  DELETE FROM clip_fts WHERE rowid = old.rowid;
  INSERT INTO clip_fts(rowid, entry_id, body) VALUES (new.rowid, new.id, coalesce(new.body_text, ''));
END)sql",
    "DELETE FROM clip_fts",
    "INSERT INTO clip_fts(rowid, entry_id, body) SELECT rowid, id, coalesce(body_text, '') FROM clip_entries",
};

} // namespace

AppDatabase::AppDatabase(const QString& path, Access access, QObject* parent)
    : QObject(parent), _path(path), _access(access), _worker(new QObject) {
    _thread.setObjectName(QStringLiteral("database"));
    _worker->moveToThread(&_thread);
    connect(&_thread, &QThread::finished, _worker, &QObject::deleteLater);
    _thread.start();
}

AppDatabase::~AppDatabase() {
    // Queued after every statement issued so far, so those still run first.
    QMetaObject::invokeMethod(
        _worker, [this] { _connection.reset(); }, Qt::QueuedConnection);
    _thread.quit();
    _thread.wait();
}

void AppDatabase::post(std::function<std::coroutine_handle<>()> job) {
    QMetaObject::invokeMethod(
        _worker,
        [this, job = std::move(job)] {
            const std::coroutine_handle<> handle = job();
            QMetaObject::invokeMethod(
                this, [handle] { handle.resume(); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

QCoro::Task<> AppDatabase::open() {
    auto opened = run([](SqliteConnection&) {});
    co_await opened;
}

SqliteConnection& AppDatabase::connection() {
    if (!_connection && _access == Access::readOnly) {
        auto connection = std::make_unique<SqliteConnection>(_path, SqliteConnection::Mode::readOnly);
        _ftsAvailable = connection->userVersion() >= kSchemaVersion && ftsCurrent(*connection);
        _connection = std::move(connection);
    }
    if (!_connection) {
        auto connection = std::make_unique<SqliteConnection>(_path);
        connection->exec("PRAGMA journal_mode = WAL");
        connection->exec("PRAGMA synchronous = NORMAL");
        // INSERT OR REPLACE then fires the delete trigger for the row it replaces, so the
        // full-text index keeps no stale row.
        connection->exec("PRAGMA recursive_triggers = ON");
        migrate(*connection);
        _connection = std::move(connection);
    }
    return *_connection;
}

void AppDatabase::migrate(SqliteConnection& connection) {
    switch (connection.userVersion()) {
    case 0:
        connection.transaction([&] {
            connection.exec(kCreateTable);
            for (const char* sql : kCreateIndexes) {
                connection.exec(sql);
            }
            connection.setUserVersion(1);
        });
        [[fallthrough]];
    case 1:
        initFts(connection);
        connection.setUserVersion(kSchemaVersion);
        break;
    default:
        // An ordinary open: the index is kept current by its triggers; check that it answers
        // and is keyed by rowid (files of earlier builds get their index rebuilt once).
        if (ftsCurrent(connection)) {
            _ftsAvailable = true;
        } else {
            initFts(connection);
        }
    }
    for (const char* sql : kCreateAddedIndexes) {
        connection.exec(sql);
    }
}

void AppDatabase::initFts(SqliteConnection& connection) {
    try {
        connection.transaction([&] {
            for (const char* sql : kFtsSetup) {
                connection.exec(sql);
            }
        });
        _ftsAvailable = true;
    } catch (const std::exception& e) {
        _ftsAvailable = false;
        logLine(QStringLiteral("FTS5 unavailable, search falls back to LIKE: ") +
                QString::fromUtf8(e.what()));
    }
}

bool AppDatabase::ftsCurrent(SqliteConnection& connection) {
    try {
        connection.prepare("SELECT count(*) FROM clip_fts WHERE clip_fts MATCH '\"abc\"'").run();
        Statement trigger = connection.prepare(
            "SELECT count(*) FROM sqlite_master WHERE name = 'clip_fts_delete' AND sql LIKE '%old.rowid%'");
        return trigger.step() && trigger.integer(0) == 1;
    } catch (const DatabaseError&) {
        return false;
    }
}

} // namespace brindle
