/*
 * Stores captured clips and converts entries to and from table rows. addCaptured() stamps an entry
 * on the loop, then hands the duplicate check, the insert and one step of trimming to the database
 * as a single job; back on the loop it emits signals and starts further trimming if the job
 * reports more. Jobs run on the database thread, so they work on copied values and static helpers
 * rather than on members. _bindEntry() and _toEntry() are the two halves of the row format and
 * must agree with kColumns on the order of the columns.
 */
#include "data/ClipRepository.h"

#include "core/Ulid.h"
#include "data/ClipRepository_p.h"

namespace brindle {

namespace clipRows {

// Replaces the whole row when a unique key clashes, so the entry must carry every column,
// including those that did not change.
void insertOrReplace(SqliteConnection& connection, const ClipEntry& entry) {
    static const std::string sql = std::string("INSERT OR REPLACE INTO clip_entries (") + kColumns +
                                   ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
    Statement insert = connection.reuse(sql);
    ClipRepository::_bindEntry(insert, entry);
    insert.run();
}

std::string selectSql(const char* tail) {
    return std::string("SELECT ") + kColumns + " FROM clip_entries " + tail;
}

// Rowids 3 and 17 give [3,17]; an empty list gives [], which is still valid JSON.
QByteArray jsonArray(const std::vector<std::int64_t>& rowids) {
    QByteArray json = "[";
    for (std::size_t i = 0; i < rowids.size(); ++i) {
        json += (i > 0 ? "," : "") + QByteArray::number(qlonglong(rowids[i]));
    }
    return json + ']';
}

std::vector<ClipEntry> readAll(Statement& select) {
    std::vector<ClipEntry> entries;
    while (select.step()) {
        entries.push_back(ClipRepository::_toEntry(select));
    }
    return entries;
}

std::optional<ClipEntry> readFirst(Statement& select) {
    return select.step() ? std::optional<ClipEntry>(ClipRepository::_toEntry(select)) : std::nullopt;
}

} // namespace clipRows

ClipRepository::ClipRepository(AppDatabase& database, LocalClock& localClock, PolicySource policySource,
                               const Clock& clock, QObject* parent)
    : QObject(parent), _database(database), _localClock(localClock), _policySource(std::move(policySource)),
      _clock(clock) {}

QCoro::Task<std::optional<ClipEntry>> ClipRepository::addCaptured(ClipType type, QString contentHash,
                                                                  std::optional<QString> text,
                                                                  std::optional<QString> blobRef,
                                                                  std::int64_t byteSize) {
    const QPointer<ClipRepository> self(this);
    // The clock is seeded before next() gives this capture its stamp. The wait can outlast the
    // repository, hence the test before members are used again.
    if (!_clockSeeded) {
        auto seeding = _seedClock();
        co_await seeding;
        if (!self) {
            co_return std::nullopt;
        }
    }
    ClipEntry entry;
    entry.id = newUlid(_clock.nowMs());
    entry.hlc = _localClock.next(); // advances even when the capture turns out a duplicate
    entry.type = type;
    entry.contentHash = contentHash;
    entry.text = text;
    entry.blobRef = blobRef;
    entry.byteSize = byteSize;

    // While a trim runs, the capture leaves the trimming to it and waits behind one step at most.
    const std::optional<RetentionPolicy> retention = _trimming ? std::nullopt : std::optional(policy());
    const std::int64_t nowMs = _clock.nowMs();
    // Check and insert as one job, so two captures of the same content cannot both slip past
    // the duplicate check; the job trims one step, and a larger excess goes in later steps.
    auto job = [entry, retention, nowMs](SqliteConnection& connection) {
        std::pair<std::optional<ClipEntry>, Change> result;
        if (isDuplicate(entry, recentByHash(connection, entry.contentHash))) {
            return result;
        }
        clipRows::insertOrReplace(connection, entry);
        result.first = entry;
        // With no policy no step has run, so more is reported and _trimRest() is called
        // afterwards; with one, trimStep() replaces this value by its own answer.
        result.second.more = !retention;
        if (retention) {
            result.second = trimStep(connection, *retention, nowMs);
        }
        return result;
    };
    auto storing = _database.run(std::move(job));
    const auto result = co_await storing;
    const std::optional<ClipEntry>& stored = result.first;
    // An empty entry means a duplicate and leaves without signals. When the repository is gone the
    // row is stored all the same, so the entry is still returned.
    if (!stored || !self) {
        co_return stored;
    }
    emit self->historyChanged();
    self->_announce(result.second);
    if (result.second.more) {
        self->_trimRest(); // runs on by itself, between later statements
    }
    co_return stored;
}

QCoro::Task<std::vector<ClipEntry>> ClipRepository::_recentByHash(QString contentHash) {
    auto recent = _database.run(
        [contentHash](SqliteConnection& connection) { return recentByHash(connection, contentHash); });
    co_return co_await recent;
}

bool ClipRepository::isDuplicate(const ClipEntry& candidate, const std::vector<ClipEntry>& recent) {
    return std::any_of(recent.begin(), recent.end(), [&](const ClipEntry& entry) {
        // The distance is taken in both directions, so an entry stamped ahead of the candidate
        // counts too, and a gap of exactly kDuplicateWindowMs is still a duplicate.
        return !entry.deleted && entry.contentHash == candidate.contentHash &&
               std::abs(candidate.hlc.physical - entry.hlc.physical) <= kDuplicateWindowMs;
    });
}

std::vector<ClipEntry> ClipRepository::recentByHash(SqliteConnection& connection,
                                                    const QString& contentHash) {
    // Deleted rows are left out by the query itself, so they do not use up the limit, and the
    // newest candidates come first.
    static const std::string sql = clipRows::selectSql(
        "WHERE content_hash = ? AND deleted = 0 ORDER BY hlc_physical DESC, hlc_counter DESC LIMIT ?");
    Statement select = connection.reuse(sql);
    select.bind(1, contentHash).bind(2, std::int64_t(kDuplicateCandidates));
    return clipRows::readAll(select);
}

// Columns count from 0 here but from 1 in _bindEntry(): the counter is read at 2 and bound at 3.
ClipEntry ClipRepository::_toEntry(const Statement& row) {
    ClipEntry entry;
    entry.id = row.text(0);
    entry.hlc = Hlc{row.integer(1), row.integer(2), row.text(3)};
    entry.type = clipTypeFromName(row.text(4));
    entry.contentHash = row.text(5);
    entry.text = row.optionalText(6);
    entry.blobRef = row.optionalText(7);
    entry.byteSize = row.integer(8);
    entry.pinned = row.integer(9) != 0;
    entry.pinnedAt = row.optionalInteger(10);
    entry.deleted = row.integer(11) != 0;
    entry.deletedAt = row.optionalInteger(12);
    entry.meta = parseMetaJson(row.text(13));
    return entry;
}

void ClipRepository::_bindEntry(Statement& statement, const ClipEntry& entry) {
    statement.bind(1, entry.id)
        .bind(2, entry.hlc.physical)
        .bind(3, entry.hlc.counter)
        .bind(4, entry.hlc.nodeId)
        .bind(5, clipTypeName(entry.type))
        .bind(6, entry.contentHash)
        .bind(7, entry.text)
        .bind(8, entry.blobRef)
        .bind(9, entry.byteSize)
        .bind(10, std::int64_t(entry.pinned))
        .bind(11, entry.pinnedAt)
        .bind(12, std::int64_t(entry.deleted))
        .bind(13, entry.deletedAt)
        .bind(14, fromStd(dumpJson(metaToJson(entry.meta))));
}

MetaMap ClipRepository::parseMetaJson(const QString& text) {
    MetaMap meta;
    if (text == QLatin1String("{}")) {
        return meta; // what almost every row holds; skips the parser on every read
    }
    // Parsing without exceptions turns malformed text into a value that is not an object, so a bad
    // row yields an empty map instead of failing the whole read.
    const Json json = Json::parse(text.toStdString(), nullptr, false);
    if (!json.is_object()) {
        return meta;
    }
    for (const auto& [key, value] : json.items()) {
        // Strings lose their quotes and other values keep their JSON text: {"w":640,"app":"x"}
        // gives 640 for w and x for app, both as strings.
        meta.insert(fromStd(key),
                    value.is_string() ? fromStd(value.get<std::string>()) : fromStd(value.dump()));
    }
    return meta;
}

} // namespace brindle
