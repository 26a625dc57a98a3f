// The browsing and editing half of ClipRepository.
#include "data/ClipRepository.h"
#include "data/ClipRepository_p.h"
#include "data/HistoryWatch.h"

namespace brindle {

std::unique_ptr<HistoryWatch> ClipRepository::watchHistory(std::optional<QString> query) {
    return std::make_unique<HistoryWatch>(*this, std::move(query));
}

QCoro::Task<std::vector<ClipEntry>>
ClipRepository::history(std::optional<QString> query, std::shared_ptr<const std::atomic<bool>> superseded) {
    // Chosen when the job runs: the full-text index may have been dropped for repair since.
    auto job = [query, superseded, &database = _database](SqliteConnection& connection) {
        const HistorySelect select =
            HistorySelect::forQuery(query, database.ftsAvailable(), database.shortIndexAvailable());
        // The job's captured shared_ptr keeps the flag alive while the connection holds its raw
        // pointer. Both ways out must clear that pointer, or the connection would go on consulting
        // this run's flag during later jobs. Without a flag, get() is null, the same value that
        // clears it.
        connection.interruptWhen(superseded.get());
        try {
            auto entries = select.run(connection, superseded.get());
            connection.interruptWhen(nullptr);
            return entries;
        } catch (...) {
            connection.interruptWhen(nullptr);
            throw;
        }
    };
    co_return co_await _database.run(std::move(job));
}

QCoro::Task<std::int64_t> ClipRepository::setPinned(QString id, bool pinned) {
    // Unpinning carries nullopt, so the update clears the old pin time along with the flag.
    const std::optional<std::int64_t> pinnedAt = pinned ? std::optional(_clock.nowMs()) : std::nullopt;
    auto job = [id, pinned, pinnedAt](SqliteConnection& connection) {
        connection.prepare("UPDATE clip_entries SET pinned = ?, pinned_at_ms = ? WHERE id = ?")
            .bind(1, std::int64_t(pinned))
            .bind(2, pinnedAt)
            .bind(3, id)
            .run();
        // An unknown id changes no row, so the count is 0 and _changeRows announces nothing.
        return Change{connection.changes(), {}, false};
    };
    co_return co_await _changeRows(std::move(job));
}

QCoro::Task<std::int64_t> ClipRepository::softDelete(QString id) {
    const std::int64_t nowMs = _clock.nowMs();
    auto job = [id, nowMs](SqliteConnection& connection) {
        return clipRows::markDeleted(connection, id, nowMs);
    };
    co_return co_await _changeRows(std::move(job));
}

QCoro::Task<std::int64_t> ClipRepository::clearUnpinned() {
    const std::int64_t nowMs = _clock.nowMs();
    // Hiding every row is one quick statement; dropping their text costs the full-text index
    // about the text's size, so that follows in steps.
    auto job = [nowMs](SqliteConnection& connection) {
        Statement update = connection.prepare(
            "UPDATE clip_entries SET deleted = 1, deleted_at_ms = ? WHERE pinned = 0 RETURNING blob_ref");
        update.bind(1, nowMs);
        // Leaving body_text alone here is what keeps the statement quick: the index trigger fires
        // on updates of that column only. The images are already checked in this job, while the
        // text waits for scrubTombstones.
        return clipRows::tombstoned(connection, update);
    };
    const QPointer<ClipRepository> self(this);
    auto clearing = _changeRows(std::move(job));
    const std::int64_t cleared = co_await clearing;
    // The cleared list has been announced by now, before the slower scrub begins. An error in the
    // scrub reaches the caller even though the rows are already hidden.
    if (self) {
        auto scrubbing = self->scrubTombstones();
        co_await scrubbing;
    }
    co_return cleared;
}

QCoro::Task<std::int64_t> ClipRepository::_changeRows(Job job) {
    // The repository may be destroyed while the job is awaited, so members are touched only after
    // checking self. The count lives in the coroutine's own frame and can be returned either way.
    const QPointer<ClipRepository> self(this);
    auto running = _database.run(std::move(job));
    const Change change = co_await running;
    if (self) {
        self->_announce(change);
    }
    co_return change.rows;
}

} // namespace brindle
