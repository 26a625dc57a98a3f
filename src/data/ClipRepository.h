#pragma once

#include "core/ClipEntry.h"
#include "core/Clock.h"
#include "core/LocalClock.h"
#include "core/RetentionPolicy.h"
#include "data/AppDatabase.h"
#include "data/HistorySelect.h"

#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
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
    // Removing a row costs about its text's size (the full-text index drops every trigram of
    // it) plus a fixed part worth about 1.5 KiB of text; one step of a large removal stays
    // within this many bytes of cost, so a capture queued behind it waits milliseconds, not
    // seconds.
    static constexpr std::int64_t kStepCostBytes = 64 * 1024;
    static constexpr std::int64_t kRowCostBytes = 1536;

    // What one database job changed: rows, the image files that no live entry refers to any
    // more, and for a step of a larger removal, whether work is left.
    struct Change {
        std::int64_t rows = 0;
        QStringList unreferencedBlobs;
        bool more = false;
    };

    ClipRepository(AppDatabase& database, LocalClock& localClock, PolicySource policySource,
                   const Clock& clock, QObject* parent = nullptr);

    // The retention rule of this moment.
    RetentionPolicy policy() const { return _policySource(); }

    // --- capture ---

    // Stores a new local entry and yields it, or yields none for a near-duplicate. The same
    // job trims one step; a larger excess is trimmed in later steps after the entry is yielded.
    QCoro::Task<std::optional<ClipEntry>> addCaptured(ClipType type, QString contentHash,
                                                      std::optional<QString> text,
                                                      std::optional<QString> blobRef, std::int64_t byteSize);
    // The five most recent live entries with this content.
    QCoro::Task<std::vector<ClipEntry>> _recentByHash(QString contentHash);
    // Applies the retention policy of the moment in bounded steps, letting other statements
    // run between them; announces the change once if rows were removed. Ends when the
    // history is within the limits.
    QCoro::Task<> _trim();

    // Some live recent entry has the same content within ten minutes (either way).
    static bool isDuplicate(const ClipEntry& candidate, const std::vector<ClipEntry>& recent);

    // --- browsing and edits ---

    // A live history list for the search text: the current list first, then a new one after
    // every change of a row by this repository.
    std::unique_ptr<HistoryWatch> watchHistory(std::optional<QString> query);
    // One run of the history list for the search text. Once `superseded` is true the run is
    // no longer wanted: it stops early, or does not start, and fails with
    // DatabaseError::kInterrupted.
    QCoro::Task<std::vector<ClipEntry>> history(std::optional<QString> query,
                                                std::shared_ptr<const std::atomic<bool>> superseded = {});

    // Each yields the number of rows changed. Deleting leaves a tombstone without text.
    QCoro::Task<std::int64_t> setPinned(QString id, bool pinned);
    QCoro::Task<std::int64_t> softDelete(QString id);
    QCoro::Task<std::int64_t> clearUnpinned();

    // --- content that must go ---

    // Drops the text that tombstones still hold (left by older builds or an interrupted
    // clear), in bounded steps.
    QCoro::Task<> scrubTombstones();
    // The names among `refs` that no live entry refers to.
    QCoro::Task<QStringList> unreferencedBlobs(QStringList refs);

    // --- merge and sync ---

    // Merges an entry from a peer; true when the local history changed.
    QCoro::Task<bool> applyRemote(ClipEntry remote);
    // Merges entries from a peer in order, in one transaction, announcing the change once; for
    // each entry, whether it changed the local history.
    QCoro::Task<std::vector<bool>> applyRemoteAll(std::vector<ClipEntry> remotes);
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
    // A statement of this repository added, changed or removed at least one live row.
    void historyChanged();
    // After a change, no live entry refers to these image files any more.
    void blobsUnreferenced(const QStringList& refs);

private:
    // Once per repository, before its first capture: raises the local clock to the newest
    // timestamp stored, so that a new capture sorts first even after entries stamped ahead of
    // the wall clock (a clock that ran fast, a restored file, a peer's entries).
    QCoro::Task<> _seedClock();

    using Job = std::function<Change(SqliteConnection&)>;

    // Runs a job and announces what it changed; yields the number of rows.
    QCoro::Task<std::int64_t> _changeRows(Job job);
    // Runs the jobs that `nextStep` makes, one at a time, until one leaves no work; each is
    // made on the loop when the one before has finished, so other statements run in between.
    // Announces the rows once, at the end.
    QCoro::Task<> _inSteps(std::function<Job()> nextStep);
    void _announce(const Change& change);
    // The steps of a trim that a capture began, run on without anyone awaiting them.
    QCoro::Task<> _trimRest();

    static std::vector<ClipEntry> recentByHash(SqliteConnection& connection, const QString& contentHash);
    static Change trimStep(SqliteConnection& connection, const RetentionPolicy& policy, std::int64_t nowMs);
    static Change scrubStep(SqliteConnection& connection);
    static Change mergeOne(SqliteConnection& connection, const ClipEntry& remote, std::int64_t nowMs);

    AppDatabase& _database;
    LocalClock& _localClock;
    PolicySource _policySource;
    const Clock& _clock;
    bool _clockSeeded = false;
    bool _trimming = false;
    bool _trimRequested = false;
};

} // namespace brindle
