/*
 * Tests how entries from other devices are merged into the local history, and the queries used
 * alongside that. The merge tests put a known row in place, apply a remote entry and compare three
 * things: the returned flag, the stored row and, in the table test, the local clock. Rows are
 * compared as JSON text, so a difference in a serialized field fails the test and is readable in
 * its message. The remaining tests cover batches, the snapshot of the newest rows, the lookup by
 * image reference and the parsing of metadata.
 */
#include "RepositoryFixture.h"

namespace brindle::test {
namespace {

std::string fields(const std::optional<ClipEntry>& entry) {
    return entry ? dumpJson(entry->toJson()) : "(none)";
}

// What is stored under the id before the merge, and which row is expected after it: the local one
// untouched, the remote one, or the local one turned into a tombstone.
enum class Local { none, live, tombstone };
enum class Row { local, remote, localDeleted };

// A pinned local entry, live or deleted (a tombstone without text); the remote copy differs in
// every field but the id.
ClipEntry localEntry(Local state) {
    // The remote timestamps in the merge table are chosen around this one, so changing it changes
    // what "older" and "later" mean there.
    ClipEntry entry = textEntry("e", Hlc{1000, 5, "m"}, "local");
    entry.pinned = true;
    entry.pinnedAt = 900;
    entry.meta.insert("k", "local");
    return state == Local::tombstone ? entry.copyWith(true, 1100) : entry;
}

// Keeps its text even when deleted is set, so the table can check that a stored tombstone has lost
// it.
ClipEntry remoteEntry(Hlc hlc, bool deleted, std::optional<std::int64_t> deletedAt) {
    ClipEntry entry = textEntry("e", std::move(hlc), "remote");
    entry.deleted = deleted;
    entry.deletedAt = deletedAt;
    entry.meta.insert("k", "remote");
    return entry;
}

class MergeTest : public RepositoryFixture {};

// Last writer wins by timestamp (physical, counter, node); a deletion always wins and is never
// undone, and a tombstone is stored without text even when the peer's still carries it. The
// local clock moves exactly when the history changed.
TEST_F(MergeTest, MergeTable) {
    // Each timestamp isolates one step of the comparison with {1000, 5, "m"}. The older one loses
    // on physical time despite its higher counter and node, and the later one wins on its counter
    // despite the lower node "a". "M" sorts before "m" because uppercase letters have smaller
    // codes.
    const Hlc older{999, 9, "z"};
    const Hlc equal{1000, 5, "m"};
    const Hlc laterByNode{1000, 5, "n"};
    const Hlc earlierByNode{1000, 5, "M"};
    const Hlc later{1000, 6, "a"};
    // The virtual clock's time, expected as the deletion time when a tombstone brings none of its
    // own.
    constexpr std::int64_t kNow = 1'700'000'000'000;
    // In "tombstone for live, older" the remote timestamp 999 loses to 1000, yet the deletion
    // still applies: the row keeps the local content fields apart from the text and takes 2000 as
    // its deletion time. The reverse, a later live entry for a tombstone, changes nothing.
    const struct {
        const char* name;
        Local local;
        Hlc remoteHlc;
        bool remoteDeleted;
        std::optional<std::int64_t> remoteDeletedAt;
        // Expected both as the result of applyRemote() and as whether the local clock moves.
        bool changed;
        Row row;
        std::optional<std::int64_t> deletedAt; // for Row::localDeleted
    } cases[] = {
        {"new live entry", Local::none, older, false, {}, true, Row::remote, {}},
        {"new tombstone", Local::none, older, true, 1500, true, Row::remote, {}},
        {"tombstone for live, older", Local::live, older, true, 2000, true, Row::localDeleted, 2000},
        {"tombstone for live, no time", Local::live, later, true, {}, true, Row::localDeleted, kNow},
        {"live for tombstone, later", Local::tombstone, later, false, {}, false, Row::local, {}},
        {"live for live, equal", Local::live, equal, false, {}, false, Row::local, {}},
        {"live for live, older", Local::live, older, false, {}, false, Row::local, {}},
        {"live for live, earlier node", Local::live, earlierByNode, false, {}, false, Row::local, {}},
        {"live for live, later node", Local::live, laterByNode, false, {}, true, Row::remote, {}},
        {"live for live, later", Local::live, later, false, {}, true, Row::remote, {}},
        {"tombstone for tombstone, equal", Local::tombstone, equal, true, 3000, false, Row::local, {}},
        {"tombstone for tombstone, older", Local::tombstone, older, true, 3000, false, Row::local, {}},
        {"tombstone for tombstone, later", Local::tombstone, later, true, 3000, true, Row::remote, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one repository and one id, so the row left by the previous case has to
        // go first.
        onDatabase([](SqliteConnection& connection) { connection.exec("DELETE FROM clip_entries"); });
        // For Local::none this builds a live entry that is never stored.
        const ClipEntry local = localEntry(c.local);
        if (c.local != Local::none) {
            store({local});
        }
        const ClipEntry remote = remoteEntry(c.remoteHlc, c.remoteDeleted, c.remoteDeletedAt);
        // Read anew for each case, because the clock keeps what earlier cases moved it to.
        const Hlc clockBefore = localClock.current();

        EXPECT_EQ(await(repository.applyRemote(remote)), c.changed);

        // Copying the remote entry with its own flag and time leaves a live one as it is but drops
        // the text of a tombstone, which matches what the merge stores.
        const ClipEntry expected = c.row == Row::remote ? remote.copyWith(remote.deleted, remote.deletedAt)
                                   : c.row == Row::localDeleted ? local.copyWith(true, c.deletedAt)
                                                                : local;
        EXPECT_EQ(fields(row("e")), c.local == Local::none && !c.changed ? "(none)" : fields(expected));
        EXPECT_EQ(localClock.current() != clockBefore, c.changed);
    }
}

// A peer clock an hour ahead carries this device's next timestamps past it.
TEST_F(MergeTest, ClockFollowsARemoteEntryAhead) {
    // 3,600,000 ms is one hour. The virtual clock itself stays behind, so the capture below can
    // exceed this timestamp only if the merge moved the local clock.
    const Hlc ahead{clock.nowMs() + 3'600'000, 3, "peer"};
    ASSERT_TRUE(await(repository.applyRemote(textEntry("r", ahead, "from the future"))));
    const auto copied = await(repository.addCaptured(ClipType::text, "hash-x", QStringLiteral("x"), {}, 1));
    ASSERT_TRUE(copied);
    EXPECT_GT(copied->hlc, ahead);
    // The time follows the peer, but the node part must remain this device's own.
    EXPECT_EQ(copied->hlc.nodeId, "local");
}

TEST_F(MergeTest, SameEntryTwiceChangesOnce) {
    const ClipEntry entry = imageEntry("img", Hlc{7, 0, "peer"}, "abc.png");
    EXPECT_TRUE(await(repository.applyRemote(entry)));
    // An equal timestamp does not win, so repeating a merge is harmless and returns false.
    EXPECT_FALSE(await(repository.applyRemote(entry)));
    EXPECT_EQ(fields(row("img")), fields(entry));
}

// A batch merges its entries in order with the rules of single merges, announces the change
// once, and lets go of an image only when no entry of the batch refers to it any more.
TEST_F(MergeTest, BatchMergesInOrderAndAnnouncesOnce) {
    const QString ref = QString(64, u'a') + QStringLiteral(".png");
    const ClipEntry image = imageEntry("img", Hlc{7, 0, "peer"}, ref);
    // Merged before the signals are connected, so it does not count towards the announcements.
    ASSERT_TRUE(await(repository.applyRemote(image)));
    int announced = 0;
    QStringList released;
    QObject::connect(&repository, &ClipRepository::historyChanged, [&] { ++announced; });
    QObject::connect(&repository, &ClipRepository::blobsUnreferenced,
                     [&](const QStringList& refs) { released += refs; });

    const ClipEntry fresh = textEntry("t", Hlc{8, 0, "peer"}, "new");
    const ClipEntry again = imageEntry("img2", Hlc{9, 0, "peer"}, ref);
    // In order: t is new; its repeat has an equal timestamp; the tombstone deletes img; img2 is
    // new and refers to the same image; the last t, at 1, loses to the stored 8.
    const std::vector<bool> changed = await(repository.applyRemoteAll(
        {fresh, fresh, image.copyWith(true, 10), again, textEntry("t", Hlc{1, 0, "peer"}, "older")}));
    EXPECT_EQ(changed, (std::vector<bool>{true, false, true, true, false}));
    EXPECT_EQ(announced, 1);
    // After the third entry nothing refers to the image, until img2 does so again. Releasing it
    // entry by entry would give up an image still in use, so references are judged after the whole
    // batch.
    EXPECT_TRUE(released.isEmpty());
    EXPECT_EQ(fields(row("t")), fields(fresh));
    EXPECT_TRUE(row("img")->deleted);
}

// The 2000 newest rows by timestamp, tombstones and all, newest first.
TEST_F(MergeTest, SnapshotHoldsTheNewestRows) {
    std::vector<ClipEntry> rows;
    for (int i = 0; i < 2500; ++i) {
        // Neighbours share a physical time and differ in the counter: e2 is {1, 0} and e3 is {1,
        // 1}. The timestamps therefore rise strictly with i, and the expected order is that of the
        // numbers.
        ClipEntry entry = textEntry(QStringLiteral("e%1").arg(i), Hlc{i / 2, i % 2, "n"}, QString::number(i));
        entry.deleted = i % 3 == 0;
        entry.pinned = i < 10; // pins do not keep old rows in the snapshot
        rows.push_back(entry);
    }
    store(rows);
    const auto snapshot = await(repository.syncSnapshot());
    ASSERT_EQ(snapshot.size(), std::size_t(ClipRepository::kSnapshotLimit));
    // 2000 rows counted down from e2499 end at e500, so the pinned e0 to e9 are left out.
    EXPECT_EQ(snapshot.front().id, "e2499");
    EXPECT_EQ(snapshot.back().id, "e500");
    EXPECT_TRUE(std::is_sorted(snapshot.begin(), snapshot.end(),
                               [](const ClipEntry& a, const ClipEntry& b) { return a.hlc > b.hlc; }));
    // Tombstones are the multiples of 3 from 501 to 2499, which is 833 - 167 + 1 = 667.
    EXPECT_EQ(std::count_if(snapshot.begin(), snapshot.end(), [](const ClipEntry& e) { return e.deleted; }),
              667);
}

TEST_F(MergeTest, NewestByBlobRefSkipsTombstones) {
    // The latest entry for r.png, at 5, is deleted, so b at 3 must be found, ahead of a at 1. For
    // s.png the sole entry is deleted, and t.png has none; both give no result.
    ClipEntry newestGone = imageEntry("c", Hlc{5, 0, "n"}, "r.png");
    newestGone.deleted = true;
    ClipEntry onlyGone = imageEntry("d", Hlc{9, 0, "n"}, "s.png");
    onlyGone.deleted = true;
    store({imageEntry("a", Hlc{1, 0, "n"}, "r.png"), imageEntry("b", Hlc{3, 0, "n"}, "r.png"), newestGone,
           onlyGone});
    const struct {
        const char* ref;
        std::string expected;
    } cases[] = {{"r.png", "b"}, {"s.png", "(none)"}, {"t.png", "(none)"}};
    for (const auto& c : cases) {
        const auto found = await(repository.newestByBlobRef(c.ref));
        EXPECT_EQ(found ? found->id.toStdString() : "(none)", c.expected) << c.ref;
    }
    // Lookup by id differs from lookup by image: it returns tombstones too and is empty only for
    // an unknown id.
    EXPECT_EQ(row("missing"), std::nullopt);
    EXPECT_TRUE(row("c")->deleted);
}

// Values that are not strings become their JSON spelling, so 1 turns into "1" and null into
// "null". Text that is not a JSON object, whether an array, malformed or empty, gives an empty map
// instead of an error.
TEST(ParseMetaJson, ObjectsBecomeStringMaps) {
    const struct {
        const char* text;
        std::string expected;
    } cases[] = {
        {R"({"a":1,"b":"x"})", R"({"a":"1","b":"x"})"},
        {R"({"t":true,"n":null,"f":1.5})", R"({"f":"1.5","n":"null","t":"true"})"},
        {"[1,2]", "{}"},
        {"not json", "{}"},
        {"", "{}"},
    };
    for (const auto& c : cases) {
        // Converted back to JSON for the comparison; the keys come out sorted, so t, n, f is
        // expected as f, n, t.
        EXPECT_EQ(dumpJson(metaToJson(ClipRepository::parseMetaJson(QString::fromUtf8(c.text)))), c.expected)
            << c.text;
    }
}

} // namespace
} // namespace brindle::test
