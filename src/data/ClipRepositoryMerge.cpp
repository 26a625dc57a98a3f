// The half of ClipRepository that the sync engine uses: merging peers' entries and listing
// the local history for them.
#include "data/ClipRepository.h"
#include "data/ClipRepository_p.h"

namespace brindle {
namespace {

enum class MergeAction { ignore, replace, markDeleted };

// Last writer wins by timestamp, except that a deletion always wins and is never undone.
MergeAction mergeAction(const std::optional<ClipEntry>& local, const ClipEntry& remote) {
    // A peer's tombstone for an unknown id is stored too, so a live copy of that entry arriving
    // later is ignored.
    if (!local) {
        return MergeAction::replace;
    }
    // Stamps are not compared here: a remote tombstone stamped 100 deletes a live local row
    // stamped 200, and a remote live entry stamped 200 leaves a local tombstone stamped 100 as it
    // is.
    if (local->deleted != remote.deleted) {
        return local->deleted ? MergeAction::ignore : MergeAction::markDeleted;
    }
    // Both sides are live or both are tombstones here. An equal stamp is ignored, so merging the
    // same entry twice changes nothing the second time.
    return remote.hlc > local->hlc ? MergeAction::replace : MergeAction::ignore;
}

std::optional<ClipEntry> selectById(SqliteConnection& connection, const QString& id) {
    static const std::string sql = clipRows::selectSql("WHERE id = ?");
    Statement select = connection.reuse(sql);
    select.bind(1, id);
    return clipRows::readFirst(select);
}

// There is no filter on deleted, because peers learn of deletions from the tombstones in this
// list.
std::vector<ClipEntry> selectSnapshot(SqliteConnection& connection) {
    static const std::string sql =
        clipRows::selectSql("ORDER BY hlc_physical DESC, hlc_counter DESC LIMIT ?");
    Statement select = connection.prepare(sql.c_str());
    select.bind(1, std::int64_t(ClipRepository::kSnapshotLimit));
    return clipRows::readAll(select);
}

} // namespace

ClipRepository::Change ClipRepository::mergeOne(SqliteConnection& connection, const ClipEntry& remote,
                                                std::int64_t nowMs) {
    // Read, decide and write in one job, so two merges of one id cannot interleave.
    const std::optional<ClipEntry> local = selectById(connection, remote.id);
    Change change;
    switch (mergeAction(local, remote)) {
    case MergeAction::ignore:
        return change;
    case MergeAction::replace:
        // A peer's tombstone that still carries its text is stored without it.
        clipRows::insertOrReplace(connection,
                                  remote.deleted ? remote.copyWith(true, remote.deletedAt) : remote);
        change.rows = 1;
        break;
    case MergeAction::markDeleted:
        // Only the deletion is taken over: the local row keeps its own stamp and other columns
        // apart from the text. A remote tombstone without a deletion time gets the time of this
        // merge.
        change = clipRows::markDeleted(connection, remote.id, remote.deletedAt.value_or(nowMs));
        break;
    }
    // This runs after the write, so an image that the new row still names is found in use and not
    // listed. It is also what catches a replace that switches to another image or to a tombstone.
    if (local && local->blobRef) {
        change.unreferencedBlobs = clipRows::unreferenced(connection, {*local->blobRef});
    }
    return change;
}

QCoro::Task<bool> ClipRepository::applyRemote(ClipEntry remote) {
    std::vector<ClipEntry> one{std::move(remote)};
    auto merging = applyRemoteAll(std::move(one));
    const std::vector<bool> changed = co_await merging;
    // A batch of one yields exactly one flag, so front() always has an element.
    co_return changed.front();
}

QCoro::Task<std::vector<bool>> ClipRepository::applyRemoteAll(std::vector<ClipEntry> remotes) {
    const QPointer<ClipRepository> self(this);
    const std::int64_t nowMs = _clock.nowMs();
    // The entries are copied into the job, not moved, because the clock loop after the await reads
    // them again.
    auto job = [remotes, nowMs](SqliteConnection& connection) {
        return connection.transaction([&] {
            std::pair<std::vector<bool>, Change> result;
            QStringList released;
            // Each merge sees the writes of those before it. With no local row, two live entries
            // of one id stamped 5 then 7 yield true, true; stamped 7 then 5 they yield true,
            // false.
            for (const ClipEntry& remote : remotes) {
                const Change change = mergeOne(connection, remote, nowMs);
                result.first.push_back(change.rows > 0);
                result.second.rows += change.rows;
                released += change.unreferencedBlobs;
            }
            // A later entry of the batch may refer to an image an earlier one let go of.
            released.removeDuplicates();
            if (!released.isEmpty()) {
                result.second.unreferencedBlobs = clipRows::unreferenced(connection, released);
            }
            return result;
        });
    };
    auto merging = _database.run(std::move(job));
    auto [changed, change] = co_await merging;
    if (change.rows > 0 && self) {
        for (std::size_t i = 0; i < remotes.size(); ++i) {
            // Flags and entries share their index. Ignored entries do not move the clock, and it
            // moves before the announcement, so listeners already find it past the merged stamps.
            if (changed[i]) {
                self->_localClock.nextReceive(remotes[i].hlc);
            }
        }
        self->_announce(change);
    }
    co_return changed;
}

QCoro::Task<std::vector<ClipEntry>> ClipRepository::syncSnapshot() {
    co_return co_await _database.run(&selectSnapshot);
}

QCoro::Task<std::optional<ClipEntry>> ClipRepository::byId(QString id) {
    // Tombstones are found as well, so a caller that wants a live entry must check deleted.
    auto job = [id](SqliteConnection& connection) { return selectById(connection, id); };
    co_return co_await _database.run(std::move(job));
}

QCoro::Task<std::optional<ClipEntry>> ClipRepository::newestByBlobRef(QString blobRef) {
    auto job = [blobRef](SqliteConnection& connection) {
        static const std::string sql =
            clipRows::selectSql("WHERE blob_ref = ? AND deleted = 0 ORDER BY hlc_physical DESC LIMIT 1");
        Statement select = connection.prepare(sql.c_str());
        select.bind(1, blobRef);
        return clipRows::readFirst(select);
    };
    co_return co_await _database.run(std::move(job));
}

} // namespace brindle
