#pragma once

#include "core/ClipEntry.h"
#include "core/Clock.h"
#include "core/LocalClock.h"
#include "core/RetentionPolicy.h"
#include "data/AppDatabase.h"
#include "data/HistorySelect.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace brindle {

class HistoryWatch;

// The clip history: captures, browsing, edits and merges, over the clip_entries table.
class ClipRepository : public QObject {
    Q_OBJECT
public:
    using PolicySource = std::function<RetentionPolicy()>;

    static constexpr std::int64_t kDuplicateWindowMs = 10 * 60 * 1000;
    static constexpr int kDuplicateCandidates = 5;
    static constexpr int kSnapshotLimit = 2000;

    ClipRepository(AppDatabase& database, LocalClock& localClock, PolicySource policySource,
                   const Clock& clock, QObject* parent = nullptr);

    // The retention rule of this moment.
    RetentionPolicy policy() const { return _policySource(); }

    // --- capture ---

    // Stores a new local entry and yields it, or yields none for a near-duplicate.
    QCoro::Task<std::optional<ClipEntry>> addCaptured(ClipType type, QString contentHash,
                                                      std::optional<QString> text,
                                                      std::optional<QString> blobRef, std::int64_t byteSize);
    QCoro::Task<std::vector<ClipEntry>> _recentByHash(QString contentHash);
    QCoro::Task<> _trim();

    // Some live recent entry has the same content within ten minutes (either way).
    static bool isDuplicate(const ClipEntry& candidate, const std::vector<ClipEntry>& recent);

    // --- browsing and edits ---

    // A live history list for the search text: the current list first, then a new one after
    // every change of a row by this repository (trims excepted).
    std::unique_ptr<HistoryWatch> watchHistory(std::optional<QString> query);
    // One run of the history list for the search text.
    QCoro::Task<std::vector<ClipEntry>> history(std::optional<QString> query);

    // Each yields the number of rows changed.
    QCoro::Task<std::int64_t> setPinned(QString id, bool pinned);
    QCoro::Task<std::int64_t> softDelete(QString id);
    QCoro::Task<std::int64_t> clearUnpinned();

    // --- merge and sync ---

    // Merges an entry from a peer; true when the local history changed.
    QCoro::Task<bool> applyRemote(ClipEntry remote);
    // The newest rows by timestamp, tombstones included, at most kSnapshotLimit.
    QCoro::Task<std::vector<ClipEntry>> syncSnapshot();
    QCoro::Task<std::optional<ClipEntry>> byId(QString id);
    // The live entry with this blob reference and the largest physical time.
    QCoro::Task<std::optional<ClipEntry>> newestByBlobRef(QString blobRef);

    // --- row conversion shared by every query of the repository ---

    static ClipEntry _toEntry(const Statement& row);
    static void _bindEntry(Statement& statement, const ClipEntry& entry);
    static MetaMap parseMetaJson(const QString& text);

    AppDatabase& database() { return _database; }

signals:
    // An insert or update of this repository changed at least one row.
    void historyChanged();

private:
    // Once per repository, before its first capture: raises the local clock to the newest
    // timestamp stored, so that a new capture sorts first even after entries stamped ahead of
    // the wall clock (a clock that ran fast, a restored file, a peer's entries).
    QCoro::Task<> _seedClock();

    // Runs a job that yields a row count and announces the change when it is not zero.
    QCoro::Task<std::int64_t> _changeRows(std::function<std::int64_t(SqliteConnection&)> job);

    static std::vector<ClipEntry> recentByHash(SqliteConnection& connection, const QString& contentHash);
    static void trim(SqliteConnection& connection, const RetentionPolicy& policy, std::int64_t nowMs);

    AppDatabase& _database;
    LocalClock& _localClock;
    PolicySource _policySource;
    const Clock& _clock;
    bool _clockSeeded = false;
};

} // namespace brindle
