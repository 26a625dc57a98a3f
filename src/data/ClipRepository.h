#pragma once

#include "core/ClipEntry.h"
#include "core/Clock.h"
#include "core/LocalClock.h"
#include "core/RetentionPolicy.h"
#include "data/AppDatabase.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

namespace brindle {

// The clip history: captures, browsing, edits and merges, over the clip_entries table.
class ClipRepository : public QObject {
    Q_OBJECT
public:
    using PolicySource = std::function<RetentionPolicy()>;

    static constexpr std::int64_t kDuplicateWindowMs = 10 * 60 * 1000;
    static constexpr int kDuplicateCandidates = 5;

    ClipRepository(AppDatabase& database, LocalClock& localClock, PolicySource policySource,
                   const Clock& clock, QObject* parent = nullptr);

    // The retention rule of this moment.
    RetentionPolicy policy() const { return _policySource(); }

    // Stores a new local entry and yields it, or yields none for a near-duplicate.
    QCoro::Task<std::optional<ClipEntry>> addCaptured(ClipType type, QString contentHash,
                                                      std::optional<QString> text,
                                                      std::optional<QString> blobRef, std::int64_t byteSize);
    QCoro::Task<std::vector<ClipEntry>> _recentByHash(QString contentHash);
    QCoro::Task<> _trim();

    // Some live recent entry has the same content within ten minutes (either way).
    static bool isDuplicate(const ClipEntry& candidate, const std::vector<ClipEntry>& recent);

    // Row conversion shared by every query of the repository.
    static ClipEntry _toEntry(const Statement& row);
    static void _bindEntry(Statement& statement, const ClipEntry& entry);
    static MetaMap parseMetaJson(const QString& text);

    AppDatabase& database() { return _database; }

private:
    static std::vector<ClipEntry> recentByHash(SqliteConnection& connection, const QString& contentHash);
    static void trim(SqliteConnection& connection, const RetentionPolicy& policy, std::int64_t nowMs);

    AppDatabase& _database;
    LocalClock& _localClock;
    PolicySource _policySource;
    const Clock& _clock;
};

} // namespace brindle
