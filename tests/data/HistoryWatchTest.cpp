/*
 * Tests how a watched history list follows the database. The fixture opens a watch on the
 * repository and counts the lists and errors it delivers; a test then edits through the
 * repository, runs the event loop until the expected count is reached and compares the ids shown.
 * Results arrive through the event loop, so tests that must rule out a surplus list call settle()
 * before the final count. The later tests hold up the database thread or raise a stop flag to
 * check that unwanted searches are abandoned.
 */
#include "data/HistoryWatch.h"

#include "RepositoryFixture.h"

#include <semaphore>
#include <sqlite3.h>
#include <string_view>

namespace brindle::test {
namespace {

class HistoryWatchTest : public RepositoryFixture {
protected:
    std::unique_ptr<HistoryWatch> watch;
    int deliveries = 0;
    QStringList failures;

    // Returns once the first list has arrived, so tests count later lists from 2. Rows which that
    // list should hold must be stored beforehand. The signals are connected after the watch
    // exists, which relies on the first list coming through the event loop and not from within
    // watchHistory().
    void startWatch(std::optional<QString> query = std::nullopt) {
        watch = repository.watchHistory(std::move(query));
        QObject::connect(watch.get(), &HistoryWatch::changed, [this] { ++deliveries; });
        QObject::connect(watch.get(), &HistoryWatch::failed,
                         [this](const QString& error) { failures << error; });
        ASSERT_TRUE(spinUntil([this] { return deliveries == 1; }));
    }

    // Lets every queued statement and any read it caused finish.
    void settle() {
        // The first wait outlasts the statements already queued; processing events then hands on
        // their results, which may queue another read. The second round does the same for that
        // read. The looked-up entry is ignored: the call serves as a marker in the queue.
        await(repository.byId("sync"));
        QCoreApplication::processEvents();
        await(repository.byId("sync"));
        QCoreApplication::processEvents();
    }

    std::string shown() const { return ids(watch->entries()); }
};

// First the current list, then a new one after each change; edits that change nothing,
// duplicates, ignored merges and trims that remove nothing deliver nothing.
TEST_F(HistoryWatchTest, DeliversAfterChangesOnly) {
    // store() announces nothing, so these rows reach the watch through its first read. b has the
    // later timestamp, hence "b,a"; pinning a then moves it to the front.
    store({textEntry("a", Hlc{1, 0, "n"}, "alpha"), textEntry("b", Hlc{2, 0, "n"}, "beta")});
    startWatch();
    EXPECT_EQ(shown(), "b,a");

    EXPECT_EQ(await(repository.setPinned("a", true)), 1);
    ASSERT_TRUE(spinUntil([this] { return deliveries == 2; }));
    EXPECT_EQ(shown(), "a,b");

    // Two edits that match no row and a merge with the timestamp already stored. A list caused by
    // one of them would show up as a surplus in the count of 4 below.
    EXPECT_EQ(await(repository.setPinned("missing", true)), 0);
    EXPECT_EQ(await(repository.softDelete("missing")), 0);
    EXPECT_FALSE(await(repository.applyRemote(textEntry("b", Hlc{2, 0, "n"}, "beta"))));
    const auto copied = await(repository.addCaptured(ClipType::text, "hash-c", QStringLiteral("c"), {}, 1));
    ASSERT_TRUE(copied);
    ASSERT_TRUE(spinUntil([this] { return deliveries == 3; }));
    EXPECT_FALSE(await(repository.addCaptured(ClipType::text, "hash-c", QStringLiteral("c"), {}, 1)));

    // The limit counts unpinned entries. With a pinned, and b and the copy unpinned, a limit of 2
    // removes nothing and a limit of 1 removes b, the older of the two.
    retention.maxEntries = 2; // the two unpinned entries stay
    await(repository._trim());
    retention.maxEntries = 1; // a lowered limit shows at once
    await(repository._trim());
    ASSERT_TRUE(spinUntil([this] { return deliveries == 4; }));
    EXPECT_EQ(shown(), "a," + copied->id.toStdString());
    settle();
    EXPECT_EQ(deliveries, 4) << "the trim that removed nothing delivered a list";

    // The timestamp 5 lies before the copy's, so r comes last. It is listed although the limit is
    // still 1, because merging it does not trim.
    EXPECT_TRUE(await(repository.applyRemote(textEntry("r", Hlc{5, 0, "peer"}, "remote"))));
    ASSERT_TRUE(spinUntil([this] { return deliveries == 5; }));
    EXPECT_EQ(shown(), "a," + copied->id.toStdString() + ",r");
    EXPECT_TRUE(failures.isEmpty());
}

TEST_F(HistoryWatchTest, FollowsItsSearchText) {
    store({textEntry("a", Hlc{1, 0, "n"}, "alpha"), textEntry("b", Hlc{2, 0, "n"}, "beta")});
    startWatch(QStringLiteral("alp"));
    EXPECT_EQ(shown(), "a");
    // The search ignores case, so "alp" finds "ALPHABET" too, and c comes first by its later
    // timestamp. b never matches.
    EXPECT_TRUE(await(repository.applyRemote(textEntry("c", Hlc{3, 0, "peer"}, "ALPHABET"))));
    ASSERT_TRUE(spinUntil([this] { return deliveries == 2; }));
    EXPECT_EQ(shown(), "c,a");
}

// A burst of captures costs a few reads, and the last list holds every capture.
TEST_F(HistoryWatchTest, FoldsABurstIntoFewLists) {
    startWatch();
    constexpr int kBurst = 40;
    // A task starts when it is created, and none is awaited in the loop, so the 40 captures
    // overlap instead of running one after another.
    std::vector<QCoro::Task<std::optional<ClipEntry>>> captures;
    for (int i = 0; i < kBurst; ++i) {
        captures.push_back(
            repository.addCaptured(ClipType::text, QStringLiteral("h%1").arg(i), QString::number(i), {}, 1));
    }
    // Waits for the size of the list, not for a number of deliveries, since how many captures
    // share a read depends on timing.
    ASSERT_TRUE(spinUntil([this] { return watch->entries().size() == std::size_t(kBurst); }));
    settle();
    // 1 + 40 / 4 is 11, so at most 10 lists may arrive, the empty first one included.
    EXPECT_LT(deliveries, 1 + kBurst / 4);
    EXPECT_EQ(shown(), ids(await(repository.history(std::nullopt))));
}

TEST_F(HistoryWatchTest, ReportsAFailedRead) {
    store({textEntry("a", Hlc{1, 0, "n"}, "alpha"), textEntry("b", Hlc{2, 0, "n"}, "beta")});
    startWatch();
    // Raw SQL bypasses the repository, so this damage is not announced and starts no read. Pinning
    // b does, and that read then fails on row a.
    onDatabase([](SqliteConnection& connection) {
        connection.exec("UPDATE clip_entries SET type = 'file' WHERE id = 'a'");
    });
    EXPECT_EQ(await(repository.setPinned("b", true)), 1);
    ASSERT_TRUE(spinUntil([this] { return !failures.isEmpty(); }));
    EXPECT_EQ(failures.first().toStdString(), "unknown clip type: file");
    // A failed read reports its error and publishes no partial list.
    EXPECT_EQ(deliveries, 1);
}

// The search text changes twice in quick succession while the database is busy: the watch of
// the first text is replaced before its read could run. That read never runs its search and no
// list of it is published; the second text's list is.
TEST_F(HistoryWatchTest, AReplacedWatchsSearchStopsUnpublished) {
    store({textEntry("a", Hlc{1, 0, "n"}, "alpha"), textEntry("b", Hlc{2, 0, "n"}, "beta")});
    std::binary_semaphore release(0);
    int searches = 0;
    // Counts the statements that search for the first text.
    const auto countSearches = [](unsigned, void* counter, void* statement, void*) {
        // The expanded text has the bound values filled in, which is what lets the search word be
        // recognised. SQLite allocates it, so it must go back through sqlite3_free, which accepts
        // null.
        char* sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(statement));
        if (sql && std::string_view(sql).find(R"(clip_short MATCH '"al"')") != std::string_view::npos) {
            ++*static_cast<int*>(counter);
        }
        sqlite3_free(sql);
        return 0;
    };
    // This job occupies the database thread until the semaphore is released, so reads requested
    // meanwhile can only queue. It uses the test's locals by reference and must finish before they
    // go out of scope.
    auto busy = databaseTask(database, [&](SqliteConnection& connection) {
        sqlite3_trace_v2(connection.handle(), SQLITE_TRACE_STMT, countSearches, &searches);
        release.acquire();
    });
    QStringList published;
    auto first = repository.watchHistory(QStringLiteral("al"));
    QObject::connect(first.get(), &HistoryWatch::changed, [&] { published << "al"; });
    // Dropped while its read is still held up behind the busy job.
    first.reset();
    watch = repository.watchHistory(QStringLiteral("be"));
    QObject::connect(watch.get(), &HistoryWatch::changed, [&] { published << "be"; });
    release.release();
    await(std::move(busy));
    ASSERT_TRUE(spinUntil([&] { return !published.isEmpty(); }));
    settle();
    // The trace holds a pointer to the local counter, so it is removed before the test returns.
    onDatabase(
        [](SqliteConnection& connection) { sqlite3_trace_v2(connection.handle(), 0, nullptr, nullptr); });
    EXPECT_EQ(published, QStringList{"be"});
    EXPECT_EQ(shown(), "b");
    EXPECT_EQ(searches, 0) << "the replaced search ran";
}

// A search whose result is no longer wanted stops: before it starts, or inside a long statement.
TEST_F(HistoryWatchTest, ASupersededSearchStops) {
    store({textEntry("a", Hlc{1, 0, "n"}, "alpha")});
    // Raised before the call, so the search is refused at the start. The same flag later stops a
    // statement that is already running.
    const auto superseded = std::make_shared<std::atomic<bool>>(true);
    try {
        await(repository.history(QStringLiteral("al"), superseded));
        ADD_FAILURE() << "the superseded search ran";
    } catch (const DatabaseError& e) {
        EXPECT_TRUE(e.interrupted()) << e.message().toStdString();
    }
    // Builds a database job that reports whether its statement was interrupted. The flag is polled
    // through the pointer, so it must outlive the job.
    const auto longStatement = [](const std::atomic<bool>* stop) {
        return [stop](SqliteConnection& connection) {
            connection.interruptWhen(stop);
            try {
                connection
                    .prepare(
                        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
                        "SELECT count(*) FROM n")
                    .run();
            } catch (const DatabaseError& e) {
                // The connection is shared with later statements, so the flag is taken off on both
                // paths; left in place, it would stop those as well.
                connection.interruptWhen(nullptr);
                return e.interrupted();
            }
            connection.interruptWhen(nullptr);
            return false;
        };
    };
    // The control case: with the flag down, the same statement runs to its end and the job returns
    // false.
    const std::atomic<bool> wanted{false};
    EXPECT_FALSE(onDatabase(longStatement(&wanted)));
    EXPECT_TRUE(onDatabase(longStatement(superseded.get())));
    EXPECT_EQ(ids(await(repository.history(QStringLiteral("al")))), "a") << "later statements run as before";
}

TEST_F(HistoryWatchTest, MayBeDroppedWhileReading) {
    store({textEntry("a", Hlc{1, 0, "n"}, "alpha")});
    watch = repository.watchHistory(std::nullopt);
    // No events have been processed yet, so the read's result and the change announced by the pin
    // both arrive after the watch is gone. Neither may touch it.
    watch.reset();
    EXPECT_EQ(await(repository.setPinned("a", true)), 1);
    settle();
}

} // namespace
} // namespace brindle::test
