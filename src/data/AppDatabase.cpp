#include "data/AppDatabase.h"

#include "core/Files.h"
#include "core/Log.h"
#include "data/PairTokenizer.h"
#include "data/TextMatch.h"
#include "data/UnpinnedCount.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <unistd.h>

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

// Why the database file cannot be written, in the system's words: its folder (which must take
// the journal files) or the file itself.
QString writeProblem(const QString& path, const DatabaseError& refused) {
    for (const QString& target : {QFileInfo(path).absolutePath(), path}) {
        if (::access(QFile::encodeName(target).constData(), W_OK) != 0 && errno != ENOENT) {
            return QStringLiteral("%1: %2").arg(target, systemErrorText(errno));
        }
    }
    return QStringLiteral("%1: %2").arg(path, refused.message());
}

} // namespace

AppDatabase::AppDatabase(const QString& path, Access access, QObject* parent)
    : QObject(parent), _path(path), _access(access), _worker(new QObject) {
    _thread.setObjectName(QStringLiteral("database"));
    _worker->moveToThread(&_thread);
    connect(&_thread, &QThread::finished, _worker, &QObject::deleteLater);
    _thread.start();
}

AppDatabase::~AppDatabase() {
    // Queued after every statement issued so far, so those still run first: a quit from here
    // could end the thread's loop before it has taken them, or before it has started.
    QMetaObject::invokeMethod(
        _worker,
        [this] {
            _connection.reset();
            _thread.quit();
        },
        Qt::QueuedConnection);
    _thread.wait();
    // Their callers hear back now, since no event would reach this object later: left waiting,
    // they would never end. Each one finds for itself what is gone by then.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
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

std::optional<QString> AppDatabase::readOnlyReason() const {
    return _readOnly ? std::optional<QString>(_readOnlyReason) : std::nullopt;
}

void AppDatabase::runGuarded(const std::function<void(SqliteConnection&)>& job) {
    SqliteConnection& connection = this->connection();
    try {
        connection.transaction([&] { job(connection); });
        return;
    } catch (const DatabaseError& e) {
        // A damaged search index must never cost a capture: drop it and run the job again.
        if (!e.indexDamaged() || !_fts.repair(connection, e.message())) {
            throw;
        }
    }
    scheduleFtsStep();
    connection.transaction([&] { job(connection); });
}

SqliteConnection& AppDatabase::connection() {
    if (!_connection) {
        std::unique_ptr<SqliteConnection> connection;
        if (_access == Access::readOnly) {
            const DatabaseError unwritable(QStringLiteral("opened for reading only"),
                                           DatabaseError::kReadOnly);
            connection = openForReading(unwritable);
        } else {
            try {
                connection = openForWriting();
            } catch (const DatabaseError& e) {
                if (!e.writeRefused() || !QFile::exists(_path)) {
                    throw;
                }
                connection = openForReading(e);
            }
        }
        _connection = std::move(connection);
        scheduleFtsStep();
    }
    return *_connection;
}

std::unique_ptr<SqliteConnection> AppDatabase::openForWriting() {
    auto connection = std::make_unique<SqliteConnection>(_path);
    if (connection->isReadOnly()) {
        throw DatabaseError(QStringLiteral("the file cannot be written"), DatabaseError::kReadOnly);
    }
    textMatch::install(*connection);
    pairTokenizer::install(*connection);
    connection->exec("PRAGMA journal_mode = WAL");
    connection->exec("PRAGMA synchronous = NORMAL");
    // A search for a common word reads several MiB of the full-text index; with the default
    // 2 MiB page cache every such search read them from the file again.
    connection->exec("PRAGMA cache_size = -16384");
    // INSERT OR REPLACE then fires the delete trigger for the row it replaces, so the
    // full-text index keeps no stale row.
    connection->exec("PRAGMA recursive_triggers = ON");
    migrate(*connection);
    return connection;
}

std::unique_ptr<SqliteConnection> AppDatabase::openForReading(const DatabaseError& refused) {
    // A plain read-only open still needs the shared-memory file beside a WAL database, which a
    // folder that cannot be written does not give; an immutable open needs nothing beside it.
    for (const auto mode : {SqliteConnection::Mode::readOnly, SqliteConnection::Mode::immutable}) {
        try {
            auto connection = std::make_unique<SqliteConnection>(_path, mode);
            connection->userVersion(); // the first read is what needs the files beside it
            textMatch::install(*connection);
            pairTokenizer::install(*connection);
            _fts.openReadOnly(*connection);
            _readOnlyReason = writeProblem(_path, refused);
            _readOnly = true;
            logLine(QStringLiteral("database opened read-only: ") + _readOnlyReason);
            return connection;
        } catch (const DatabaseError&) {
            // the next way, or else the reason the file could not be written
        }
    }
    throw refused;
}

void AppDatabase::migrate(SqliteConnection& connection) {
    if (connection.userVersion() == 0) {
        connection.transaction([&] {
            connection.exec(kCreateTable);
            for (const char* sql : kCreateIndexes) {
                connection.exec(sql);
            }
            connection.setUserVersion(1);
        });
    }
    for (const char* sql : kCreateAddedIndexes) {
        connection.exec(sql);
    }
    unpinnedCount::install(connection);
    // Version 1 had no full-text index; the index builds it, as it rebuilds one of an older
    // form, and checks one that is current.
    _fts.open(connection);
    if (connection.userVersion() < kSchemaVersion) {
        connection.setUserVersion(kSchemaVersion);
    }
}

void AppDatabase::scheduleFtsStep() {
    if (_ftsStepQueued || !_fts.busy()) {
        return;
    }
    _ftsStepQueued = true;
    QMetaObject::invokeMethod(
        _worker,
        [this] {
            _ftsStepQueued = false;
            if (_connection) { // gone once the database closes
                _fts.step(*_connection);
                scheduleFtsStep();
            }
        },
        Qt::QueuedConnection);
}

} // namespace brindle
