// Removing content from the history: trimming to the retention policy and dropping the text of
// tombstones, both in bounded steps, and finding the image files that no live entry needs.
#include "core/Errors.h"
#include "core/Log.h"
#include "data/ClipRepository.h"
#include "data/ClipRepository_p.h"
#include "data/UnpinnedCount.h"

#include <QPointer>
#include <QSet>

namespace brindle {
namespace {

// Rows picked for one step: their rowids and the images they referred to.
struct Picked {
    std::vector<std::int64_t> rowids;
    QStringList blobRefs;
    bool more = false; // rows were left for a later step
};

// Reads candidate rows (rowid, cost in bytes, blob_ref) until the step's budget is spent; the
// first row is always taken, so every step makes progress.
void pick(Statement& candidates, std::int64_t& budget, Picked& picked) {
    while (candidates.step()) {
        if (budget <= 0) {
            picked.more = true;
            break;
        }
        picked.rowids.push_back(candidates.integer(0));
        budget -= ClipRepository::kRowCostBytes + candidates.integer(1);
        if (const auto ref = candidates.optionalText(2)) {
            picked.blobRefs << *ref;
        }
    }
    candidates.reset();
}

// Runs `sql` followed by the rowids as an IN list, as one statement: far cheaper than one
// statement per row. The list holds integers only.
void forRows(SqliteConnection& connection, const char* sql, const std::vector<std::int64_t>& rowids) {
    if (rowids.empty()) {
        return;
    }
    // Deleting compiles the search indexes' triggers too, so preparing it anew cost a capture
    // more than the delete.
    connection.reuse(std::string(sql) + " WHERE rowid IN (SELECT value FROM json_each(?))")
        .bind(1, clipRows::jsonArray(rowids))
        .run();
}

// Candidate rows (rowid, cost, blob_ref) in the order of `rowids`, a select of rowids named r.
// The cost is what the full-text index pays to drop the row: its text, if it still has one.
// Only the rows taken are read, so a walk past kept rows stays on the index.
std::string candidatesSql(const char* rowids) {
    constexpr auto kColumns =
        "t.rowid, CASE WHEN t.body_text IS NULL THEN 0 ELSE t.byte_size END, t.blob_ref";
    return std::string("SELECT ") + kColumns + " FROM (" + rowids +
           ") AS k CROSS JOIN clip_entries AS t ON t.rowid = k.r";
}

} // namespace

namespace clipRows {

ClipRepository::Change markDeleted(SqliteConnection& connection, const QString& id,
                                   std::int64_t deletedAtMs) {
    Statement update = connection.reuse("UPDATE clip_entries SET deleted = 1, deleted_at_ms = ?, "
                                        "body_text = NULL WHERE id = ? RETURNING blob_ref");
    update.bind(1, deletedAtMs).bind(2, id);
    return tombstoned(connection, update);
}

ClipRepository::Change tombstoned(SqliteConnection& connection, Statement& update) {
    ClipRepository::Change change;
    QStringList refs;
    while (update.step()) {
        ++change.rows;
        if (const auto ref = update.optionalText(0)) {
            refs << *ref;
        }
    }
    change.unreferencedBlobs = unreferenced(connection, refs);
    return change;
}

QStringList unreferenced(SqliteConnection& connection, const QStringList& refs) {
    // Blob names are the content hash and ".png", so the hash index finds the rows of a name.
    Statement live = connection.reuse("SELECT 1 FROM clip_entries WHERE content_hash = substr(?1, 1, 64) "
                                      "AND blob_ref = ?1 AND deleted = 0 LIMIT 1");
    QStringList result;
    QSet<QString> seen;
    for (const QString& ref : refs) {
        if (seen.contains(ref)) {
            continue;
        }
        seen.insert(ref);
        live.bind(1, ref);
        if (!live.step()) {
            result << ref;
        }
        live.reset();
    }
    return result;
}

} // namespace clipRows

ClipRepository::Change ClipRepository::trimStep(SqliteConnection& connection, const RetentionPolicy& policy,
                                                std::int64_t nowMs) {
    return connection.transaction([&] {
        std::int64_t budget = kStepCostBytes;
        Picked picked;
        if (const auto cutoff = policy.cutoffMs(nowMs)) {
            // Old unpinned rows go, live or tombstones.
            static const std::string sql =
                candidatesSql("SELECT rowid AS r FROM clip_entries WHERE pinned = 0 AND hlc_physical < ?");
            Statement aged = connection.reuse(sql);
            aged.bind(1, *cutoff);
            pick(aged, budget, picked);
            forRows(connection, "DELETE FROM clip_entries", picked.rowids);
        }
        // A negative limit keeps everything. The excess goes from the oldest end of the trim
        // index, so a trim costs what it removes, not the size of the history it keeps.
        const std::int64_t excess =
            policy.maxEntries >= 0 ? unpinnedCount::read(connection) - policy.maxEntries : 0;
        if (!picked.more && excess > 0) {
            static const std::string sql =
                candidatesSql("SELECT rowid AS r FROM clip_entries INDEXED BY idx_clip_entries_trim "
                              "WHERE pinned = 0 AND deleted = 0 ORDER BY hlc_physical, hlc_counter LIMIT ?");
            Statement excessRows = connection.reuse(sql);
            excessRows.bind(1, excess);
            Picked over;
            pick(excessRows, budget, over);
            forRows(connection, "DELETE FROM clip_entries", over.rowids);
            picked.rowids.insert(picked.rowids.end(), over.rowids.begin(), over.rowids.end());
            picked.blobRefs << over.blobRefs;
            picked.more = over.more;
        }
        return Change{std::int64_t(picked.rowids.size()), clipRows::unreferenced(connection, picked.blobRefs),
                      picked.more};
    });
}

ClipRepository::Change ClipRepository::scrubStep(SqliteConnection& connection) {
    return connection.transaction([&] {
        std::int64_t budget = kStepCostBytes;
        Picked picked;
        static const std::string sql =
            candidatesSql("SELECT rowid AS r FROM clip_entries WHERE deleted = 1 AND body_text IS NOT NULL");
        Statement holding = connection.prepare(sql.c_str());
        pick(holding, budget, picked);
        forRows(connection, "UPDATE clip_entries SET body_text = NULL", picked.rowids);
        // Tombstones are not listed: nothing the history shows has changed.
        return Change{0, {}, picked.more};
    });
}

QCoro::Task<> ClipRepository::_trim() {
    const QPointer<ClipRepository> self(this);
    _trimRequested = true;
    if (_trimming) {
        // One trim runs at a time, so a capture never queues behind more than one step; the
        // running one takes this request too. Follow it, one queued statement at a time.
        while (self && self->_trimming) {
            auto following = _database.run([](SqliteConnection&) {});
            co_await following;
        }
        co_return;
    }
    _trimming = true;
    try {
        while (self && self->_trimRequested) {
            self->_trimRequested = false;
            auto steps = self->_inSteps([this] {
                const RetentionPolicy retention = policy();
                const std::int64_t nowMs = _clock.nowMs();
                return Job([retention, nowMs](SqliteConnection& connection) {
                    return trimStep(connection, retention, nowMs);
                });
            });
            co_await steps;
        }
    } catch (...) {
        if (self) {
            self->_trimming = false;
        }
        throw;
    }
    if (self) {
        self->_trimming = false;
    }
}

QCoro::Task<> ClipRepository::_trimRest() {
    if (_trimming) {
        _trimRequested = true; // the running trim takes it on
        co_return;
    }
    try {
        auto trimming = _trim();
        co_await trimming;
    } catch (...) {
        logLine(QStringLiteral("history trim failed: ") + errorText(std::current_exception()));
    }
}

QCoro::Task<> ClipRepository::scrubTombstones() {
    auto steps = _inSteps([] { return Job(&scrubStep); });
    co_await steps;
}

QCoro::Task<QStringList> ClipRepository::unreferencedBlobs(QStringList refs) {
    auto job = [refs](SqliteConnection& connection) { return clipRows::unreferenced(connection, refs); };
    auto found = _database.run(std::move(job));
    co_return co_await found;
}

QCoro::Task<> ClipRepository::_inSteps(std::function<Job()> nextStep) {
    const QPointer<ClipRepository> self(this);
    // Image files go after each step. The rows are announced once, at the end: every
    // announcement costs each listener a read of its list, as much as a step.
    Change removed;
    try {
        for (bool more = true; more;) {
            auto stepping = _database.run(nextStep());
            const Change change = co_await stepping;
            if (!self) {
                co_return;
            }
            removed.rows += change.rows;
            _announce(Change{0, change.unreferencedBlobs, false});
            more = change.more;
        }
    } catch (...) {
        if (self) {
            self->_announce(removed);
        }
        throw;
    }
    _announce(removed);
}

void ClipRepository::_announce(const Change& change) {
    if (change.rows > 0) {
        emit historyChanged();
    }
    if (!change.unreferencedBlobs.isEmpty()) {
        emit blobsUnreferenced(change.unreferencedBlobs);
    }
}

} // namespace brindle
