/*
 * Checks how a copied text or image becomes a history row: it is stamped by the local clock,
 * compared with recent rows of the same hash, stored unless it is a duplicate, and followed by a
 * trim to the retention limits. The tests share one fixture whose database, virtual wall clock and
 * retention policy they change between captures. Some rows come from captures and others are
 * planted or altered with plain SQL, and the outcome is read back with SQL as well. A new time or
 * limit has to be set before the capture or trim that should see it.
 */
#include "core/AppSettings.h"
#include "core/Hashing.h"
#include "data/ClipRepository.h"
#include "support/Await.h"
#include "support/TempDir.h"
#include "support/VirtualClock.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace brindle;
using test::await;

namespace {

// Milliseconds, the unit of wall.nowMs() and hlc_physical, so these can be added to either.
constexpr std::int64_t kMinute = 60'000;
constexpr std::int64_t kDay = 86'400'000;

class CaptureTest : public ::testing::Test {
protected:
    // The size is counted in UTF-8 bytes, not in QString characters, and the hash is taken over
    // those same bytes.
    QCoro::Task<std::optional<ClipEntry>> capture(QString text) {
        return repository.addCaptured(ClipType::text, sha256Hex(text.toUtf8()), text, std::nullopt,
                                      text.toUtf8().size());
    }

    // Empty when the capture was dropped as a duplicate.
    std::optional<ClipEntry> store(const QString& text) { return await(capture(text)); }

    // Returns the first column of each row as text. The lambda keeps only the pointer, which is
    // enough because await finishes the statement before this returns; callers rely on that when
    // they pass the constData() of a temporary.
    QStringList column(const char* sql) {
        return await(db.run([sql](SqliteConnection& c) {
            QStringList values;
            Statement s = c.prepare(sql);
            while (s.step()) {
                values << s.text(0);
            }
            return values;
        }));
    }

    void exec(const char* sql) {
        await(db.run([sql](SqliteConnection& c) { c.exec(sql); }));
    }

    // Pinned rows count too; only tombstones are left out.
    int liveCount() { return column("SELECT count(*) FROM clip_entries WHERE deleted = 0")[0].toInt(); }

    // Live unpinned rows "big1" to "bigN", stamped 1001 to 1000+N, with the given text and size.
    void insertRows(int count, const char* textSql, std::int64_t byteSize) {
        // These rows bypass the repository, so no duplicate check or trim touches them on the way
        // in. The text is spliced in as an SQL expression, not as a quoted value, so it can use
        // the row number: "'row ' || i" gives "row 1", "row 2" and so on.
        exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                            "INSERT INTO clip_entries (id, hlc_physical, hlc_counter, hlc_node_id, type, "
                            "content_hash, body_text, byte_size) "
                            "SELECT 'big' || i, 1000 + i, 0, 'n', 'text', 'h' || i, %2, %3 FROM n")
                 .arg(count)
                 .arg(QString::fromLatin1(textSql))
                 .arg(byteSize)
                 .toUtf8()
                 .constData());
    }

    // The order of declaration matters: db needs dir, localClock needs wall, and repository refers
    // to the members above it, so they are built before it and destroyed after it.
    test::TempDir dir;
    test::VirtualClock wall;
    AppDatabase db{dir.file(QStringLiteral("brindle.db"))};
    LocalClock localClock{wall, QStringLiteral("dev")};
    RetentionPolicy retention{1000, std::nullopt};
    // The callback reads the member at each call, so a test can change retention after the
    // repository is built.
    ClipRepository repository{db, localClock, [this] { return retention; }, wall};
};

} // namespace

TEST_F(CaptureTest, StoresANewEntryWithEveryColumn) {
    const auto entry = store(QStringLiteral("héllo"));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->id.size(), 26);
    EXPECT_EQ(entry->hlc, (Hlc{wall.nowMs(), 1, QStringLiteral("dev")}));
    // Five characters but six bytes, since é takes two in UTF-8.
    EXPECT_EQ(entry->byteSize, 6);
    const auto stored = await(repository._recentByHash(entry->contentHash));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].toJson(), entry->toJson());
}

TEST_F(CaptureTest, DropsTheSameContentWithinTenMinutesInclusive) {
    ASSERT_TRUE(store(QStringLiteral("same")));
    // The window is measured from the stamp of the stored entry, so the test takes its base from
    // the clock that made it.
    const std::int64_t firstPhysical = localClock.current().physical;
    wall.setNow(firstPhysical + 10 * kMinute);
    EXPECT_FALSE(store(QStringLiteral("same"))) << "exactly ten minutes later is still a duplicate";
    // The copy refused a millisecond earlier left no row, so it does not extend the window: the
    // only row to compare with is now 600,001 ms old.
    wall.setNow(firstPhysical + 10 * kMinute + 1);
    EXPECT_TRUE(store(QStringLiteral("same")));
    EXPECT_EQ(liveCount(), 2);
}

TEST_F(CaptureTest, TheClockAdvancesEvenForADuplicate) {
    store(QStringLiteral("a"));
    const Hlc before = localClock.current();
    EXPECT_FALSE(store(QStringLiteral("a")));
    EXPECT_GT(localClock.current(), before);
}

TEST_F(CaptureTest, AContentWhoseEntryWasDeletedIsStoredAnew) {
    const auto first = store(QStringLiteral("gone"));
    exec("UPDATE clip_entries SET deleted = 1");
    EXPECT_TRUE(store(QStringLiteral("gone")));
}

TEST_F(CaptureTest, IsDuplicateLooksOnlyAtLiveEntriesOfTheSameHash) {
    ClipEntry candidate;
    candidate.contentHash = QStringLiteral("h");
    candidate.hlc = Hlc{10 * kMinute, 0, QStringLiteral("n")};
    ClipEntry recent = candidate;
    recent.hlc.physical = 0;
    EXPECT_TRUE(ClipRepository::isDuplicate(candidate, {recent}));
    // The candidate stands at 600,000 ms, so this distance is 600,001 ms, one too many.
    recent.hlc.physical = 20 * kMinute + 1; // later than the candidate counts the same way
    EXPECT_FALSE(ClipRepository::isDuplicate(candidate, {recent}));
    recent.hlc.physical = 20 * kMinute;
    EXPECT_TRUE(ClipRepository::isDuplicate(candidate, {recent}));
    // The time is back inside the window here, so the deleted flag alone decides, and below the
    // hash alone.
    recent.deleted = true;
    EXPECT_FALSE(ClipRepository::isDuplicate(candidate, {recent}));
    recent.deleted = false;
    recent.contentHash = QStringLiteral("other");
    EXPECT_FALSE(ClipRepository::isDuplicate(candidate, {recent}));
}

TEST_F(CaptureTest, TrimKeepsTheNewestUnpinnedLiveEntries) {
    retention.maxEntries = 3;
    for (int i = 0; i < 3; ++i) {
        store(QStringLiteral("entry %1").arg(i));
    }
    exec("UPDATE clip_entries SET pinned = 1 WHERE body_text = 'entry 0'");
    store(QStringLiteral("tomb"));
    exec("UPDATE clip_entries SET deleted = 1 WHERE body_text = 'tomb'");
    // The pin and the tombstone leave entries 1 and 2 counted, so this one fills the limit of
    // three and nothing goes. The next makes four, and entry 1 is removed as the oldest.
    store(QStringLiteral("entry 3"));
    store(QStringLiteral("entry 4"));
    // The wall clock is not moved in this test, so the counter alone gives the order of the
    // stamps.
    EXPECT_EQ(column("SELECT body_text FROM clip_entries ORDER BY hlc_counter"),
              (QStringList{"entry 0", "entry 2", "tomb", "entry 3", "entry 4"}))
        << "pinned entries and tombstones neither count nor go";
}

TEST_F(CaptureTest, TrimLimitsAtZeroAndBelow) {
    retention.maxEntries = -1;
    store(QStringLiteral("a"));
    store(QStringLiteral("b"));
    EXPECT_EQ(liveCount(), 2) << "a negative limit removes nothing";
    retention.maxEntries = 0;
    EXPECT_TRUE(store(QStringLiteral("c"))) << "the entry is still yielded";
    EXPECT_EQ(liveCount(), 0) << "zero removes every unpinned live entry, the new one too";
}

TEST_F(CaptureTest, TrimRemovesOldUnpinnedRowsOfAnyKind) {
    store(QStringLiteral("old live"));
    store(QStringLiteral("old pinned"));
    store(QStringLiteral("old tomb"));
    exec("UPDATE clip_entries SET pinned = 1 WHERE body_text = 'old pinned'");
    exec("UPDATE clip_entries SET deleted = 1 WHERE body_text = 'old tomb'");
    wall.advance(Millis(30 * kDay + 1));
    retention.maxAge = std::chrono::hours(24 * 30);
    // Unlike the limit on the count, the age limit takes tombstones too; only a pin protects a
    // row.
    await(repository._trim());
    EXPECT_EQ(column("SELECT body_text FROM clip_entries"), QStringList{"old pinned"});
}

// The limit is lowered far below a history of long texts: the trim goes in steps, a copy made
// meanwhile is stored after the first of them, and the steps end within the limit.
TEST_F(CaptureTest, ALargeExcessIsTrimmedInStepsThatLetACaptureIn) {
    // Each text alone costs a whole step, so the 19 extra rows take 19 steps.
    insertRows(20, "hex(zeroblob(65536))", ClipRepository::kStepCostBytes);
    QSignalSpy announced(&repository, &ClipRepository::historyChanged);
    retention.maxEntries = 1;
    // Not awaited yet, so that the capture below is issued while the trim still has steps to run.
    auto trimming = repository._trim();
    const auto copied = store(QStringLiteral("copied during the trim"));
    ASSERT_TRUE(copied);
    EXPECT_GT(liveCount(), 10) << "the copy waited for the whole trim";
    await(std::move(trimming));
    // The copy is the newest row, so with a limit of one even big20, which the trim alone would
    // have kept, has to go.
    EXPECT_EQ(column("SELECT id FROM clip_entries"), QStringList{copied->id});
    EXPECT_EQ(announced.count(), 2) << "the copy, then the trim once it has finished";
}

// Short rows go many to a step; old rows and rows over the count both go, pinned rows stay.
TEST_F(CaptureTest, StepsEndWithinBothLimits) {
    insertRows(3000, "'row ' || i", 10);
    exec("UPDATE clip_entries SET pinned = 1 WHERE id IN ('big1', 'big2999')");
    // Puts the age cutoff at stamp 2500, in the middle of stamps 1001 to 4000. About half the rows
    // are too old, and the rest still far exceed the limit of 100, so both limits have work to do.
    wall.setNow(1000 + 1500 + 30 * kDay);
    retention = RetentionPolicy{100, std::chrono::hours(24 * 30)};
    await(repository._trim());
    EXPECT_EQ(column("SELECT count(*) FROM clip_entries WHERE pinned = 0"), QStringList{"100"});
    // Stamps 3900 to 4000 are 101 rows, and big2999, stamped 3999, is pinned and not counted,
    // which leaves exactly 100. Had the pinned row been counted, the oldest kept would be 3901.
    EXPECT_EQ(column("SELECT min(hlc_physical) FROM clip_entries WHERE pinned = 0"), QStringList{"3900"});
    EXPECT_EQ(column("SELECT count(*) FROM clip_entries WHERE pinned = 1"), QStringList{"2"});
}

// Each limit removes exactly the rows that the plain statement below names (every live
// unpinned row past the newest `limit`), whatever the order the rows were written in; pinned
// rows and tombstones are neither counted nor removed.
TEST_F(CaptureTest, TrimByCountRemovesWhatThePlainStatementNames) {
    // id, hlc_physical, hlc_counter, pinned, deleted (the rest follows); written out of time order.
    const char* const rows[] = {
        "('u5', 50, 0, 0, 0", "('u1', 10, 0, 0, 0", "('p1', 5, 0, 1, 0",  "('u3', 30, 1, 0, 0",
        "('t1', 1, 0, 0, 1",  "('u4', 30, 2, 0, 0", "('u2', 30, 0, 0, 0", "('pt', 2, 0, 1, 1",
        "('u6', 60, 0, 0, 0", "('t2', 70, 0, 0, 1", "('p2', 80, 0, 1, 0",
    };
    // The rows u1 to u6. Three of them share the time 30 and differ only in the counter, so a
    // limit of 3 keeps u6, u5 and u4 and must drop u3 by its counter.
    constexpr int kLive = 6;
    for (const std::int64_t limit : {std::int64_t(-1), std::int64_t(0), std::int64_t(1), std::int64_t(3),
                                     std::int64_t(kLive - 1), std::int64_t(kLive), std::int64_t(kLive + 1)}) {
        // The trim of the previous limit has removed rows, so each limit starts from the full set.
        exec("DELETE FROM clip_entries");
        for (const char* row : rows) {
            exec(QStringLiteral("INSERT INTO clip_entries (id, hlc_physical, hlc_counter, pinned, deleted, "
                                "hlc_node_id, type, content_hash, byte_size) VALUES %1, 'n', 'text', 'h', 0)")
                     .arg(QLatin1String(row))
                     .toUtf8()
                     .constData());
        }
        // Has to be read before the trim, while all rows are there. In SQLite a negative LIMIT
        // means no limit, so for -1 the inner query names every live unpinned row and none is
        // expected to go.
        const QStringList expected = column(
            QStringLiteral("SELECT id FROM clip_entries WHERE NOT (pinned = 0 AND deleted = 0 AND id NOT IN "
                           "(SELECT id FROM clip_entries WHERE pinned = 0 AND deleted = 0 "
                           "ORDER BY hlc_physical DESC, hlc_counter DESC LIMIT %1)) ORDER BY id")
                .arg(limit)
                .toUtf8()
                .constData());
        retention.maxEntries = limit;
        await(repository._trim());
        EXPECT_EQ(column("SELECT id FROM clip_entries ORDER BY id"), expected) << "limit " << limit;
    }
}

// A settings file that asks for hundreds of billions of days keeps every entry.
TEST_F(CaptureTest, AHugeRetentionKeepsEveryEntry) {
    store(QStringLiteral("old"));
    wall.advance(Millis(400 * kDay));
    // That many days is about 1.7e19 ms, more than the 9.2e18 a signed 64-bit count can hold, so a
    // plain conversion to milliseconds would overflow.
    retention = AppSettings::fromJson(parseJson(R"({"retentionDays":200000000000})")).retentionPolicy();
    EXPECT_TRUE(store(QStringLiteral("new")));
    EXPECT_EQ(liveCount(), 2);
}

// Five old copies of a text come first in the table; the sixth, a minute old, is the one that
// makes the next copy a duplicate. A newer tombstone of it takes no candidate's place.
TEST_F(CaptureTest, ComparesWithTheFiveMostRecentLiveRows) {
    for (int i = 0; i < 7; ++i) {
        // r0 to r4 get stamps 1 to 5, r5 is a minute old, and r6 is the newest but is written as a
        // tombstone.
        const std::int64_t physical = i < 5 ? 1 + i : i == 5 ? wall.nowMs() - kMinute : wall.nowMs();
        exec(QStringLiteral(
                 "INSERT INTO clip_entries (id, hlc_physical, hlc_counter, hlc_node_id, type, "
                 "content_hash, body_text, byte_size, deleted) VALUES ('r%1', %2, 0, 'n', 'text', '%3', "
                 "'x', 1, %4)")
                 .arg(i)
                 .arg(physical)
                 .arg(sha256Hex("x"))
                 .arg(i == 6 ? 1 : 0)
                 .toUtf8()
                 .constData());
    }
    const auto recent = await(repository._recentByHash(sha256Hex("x")));
    QStringList order;
    for (const ClipEntry& entry : recent) {
        order << entry.id;
    }
    // r6 is left out as deleted and r0 as the sixth live row. A lookup in table order would return
    // r0 to r4 and miss r5, the only row within ten minutes.
    EXPECT_EQ(order, (QStringList{"r5", "r4", "r3", "r2", "r1"}));
    EXPECT_FALSE(store(QStringLiteral("x")));
}

TEST_F(CaptureTest, StoresImageEntriesWithTheirBlobName) {
    const QString hash = sha256Hex("png bytes");
    const auto entry =
        await(repository.addCaptured(ClipType::image, hash, std::nullopt, hash + QStringLiteral(".png"), 9));
    ASSERT_TRUE(entry);
    EXPECT_EQ(column("SELECT blob_ref FROM clip_entries"), QStringList{hash + QStringLiteral(".png")});
    EXPECT_EQ(column("SELECT count(*) FROM clip_entries WHERE body_text IS NULL"), QStringList{"1"});
}

TEST(MetaJson, DecodesObjectsAndIgnoresTheRest) {
    // Values that are not strings come out as their JSON spelling, null included.
    const MetaMap meta =
        ClipRepository::parseMetaJson(QStringLiteral(R"({"a":"x","n":5,"b":true,"z":null})"));
    EXPECT_EQ(meta.value(QStringLiteral("a")), QStringLiteral("x"));
    EXPECT_EQ(meta.value(QStringLiteral("n")), QStringLiteral("5"));
    EXPECT_EQ(meta.value(QStringLiteral("b")), QStringLiteral("true"));
    EXPECT_EQ(meta.value(QStringLiteral("z")), QStringLiteral("null"));
    // Valid JSON that is not an object and text that does not parse both give an empty map rather
    // than an exception.
    EXPECT_TRUE(ClipRepository::parseMetaJson(QStringLiteral("[1]")).isEmpty());
    EXPECT_TRUE(ClipRepository::parseMetaJson(QStringLiteral("{broken")).isEmpty());
}
