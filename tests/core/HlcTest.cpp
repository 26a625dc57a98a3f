/*
 * Checks hybrid logical clock timestamps: their text form physical:counter:node, their total
 * order, and the rules that yield the next timestamp. Hlc is used as a plain value whose tick
 * functions return a new one, while LocalClock carries its latest timestamp from call to call. The
 * LocalClock tests drive it with a wall clock that stands still until it is advanced, so the
 * expected counters are exact.
 */
#include "core/Hlc.h"

#include "core/Errors.h"
#include "core/LocalClock.h"
#include "support/VirtualClock.h"

#include <gtest/gtest.h>

using namespace brindle;

// Text forms parse to their fields and print back unchanged; anything else is refused with its text.
TEST(Hlc, ParsesAndPrintsTextForms) {
    struct Case {
        const char* text;
        std::int64_t physical;
        std::int64_t counter;
        const char* node;
    };
    // The last row is the largest 64-bit value; the same number plus one is among the refused
    // texts below.
    const Case cases[] = {
        {"12:4:ab:cd", 12, 4, "ab:cd"}, // the node keeps its colons
        {"0:0:n", 0, 0, "n"},
        {"42:4:ab", 42, 4, "ab"},
        {"9223372036854775807:1:x", INT64_MAX, 1, "x"},
    };
    for (const Case& c : cases) {
        const Hlc hlc = Hlc::parse(QString::fromUtf8(c.text));
        EXPECT_EQ(hlc.physical, c.physical) << c.text;
        EXPECT_EQ(hlc.counter, c.counter) << c.text;
        EXPECT_EQ(hlc.nodeId, QString::fromUtf8(c.node)) << c.text;
        EXPECT_EQ(hlc.packed(), QString::fromUtf8(c.text));
    }
}

TEST(Hlc, RefusesMalformedTexts) {
    // Numbers must be bare digits: a blank or sign is refused, even the "+" that common integer
    // parsers accept. The node may be neither missing nor empty, nor hold a line break.
    const char* bad[] = {"1:2:",
                         " 1:2:a",
                         "1:-2:a",
                         "-1:2:a",
                         "1:2",
                         "",
                         "a:1:b",
                         "1:2:a\nb",
                         "1::a",
                         "+1:2:a",
                         "9223372036854775808:0:a"};
    for (const char* text : bad) {
        try {
            Hlc::parse(QString::fromUtf8(text));
            // Records the failure without leaving the loop, so the remaining texts are still
            // tried.
            ADD_FAILURE() << "parsed " << text;
        } catch (const FormatError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("bad Hlc: ") + QString::fromUtf8(text));
        }
    }
}

TEST(Hlc, OrdersByPhysicalCounterThenNodeCodeUnits) {
    const auto h = [](const char* text) { return Hlc::parse(QString::fromUtf8(text)); };
    // The physical part outweighs the counter, and the counter in turn outweighs the node.
    EXPECT_LT(h("1:9:z"), h("2:0:a"));
    EXPECT_LT(h("5:1:z"), h("5:2:a"));
    // Code units decide, with no case folding or locale: "A" is 65 and "a" is 97. Devices must
    // agree on this order whatever their language settings.
    EXPECT_LT(h("5:1:A"), h("5:1:a"));
    EXPECT_LT(h("5:1:ab"), h("5:1:b"));
    // A node that is the beginning of another sorts first.
    EXPECT_LT(h("5:1:a"), h("5:1:ab"));
    EXPECT_EQ(h("5:1:a"), h("5:1:a"));
    EXPECT_NE(h("5:1:a"), h("5:1:b"));
}

TEST(Hlc, NowClampsInstantsBefore1970) {
    // A negative physical part would print as a text that parse refuses, so it is raised to 0.
    EXPECT_EQ(Hlc::now(QStringLiteral("n"), -5).physical, 0);
    EXPECT_EQ(Hlc::now(QStringLiteral("n"), 77).packed(), QStringLiteral("77:0:n"));
}

TEST(Hlc, TickFollowsTheWallClockOrCounts) {
    // A later wall clock replaces the physical part and restarts the counter at 0. An equal or
    // earlier one leaves it at 1000 and raises the counter from 3 to 4, so the result sorts after
    // the start in either case.
    const Hlc start{1000, 3, QStringLiteral("me")};
    EXPECT_EQ(start.tick(2000), (Hlc{2000, 0, QStringLiteral("me")}));
    EXPECT_EQ(start.tick(1000), (Hlc{1000, 4, QStringLiteral("me")}));
    EXPECT_EQ(start.tick(1000 - 3'600'000), (Hlc{1000, 4, QStringLiteral("me")})) << "clock set back an hour";
}

// Each row: local, remote, wall clock -> result (always with the local node).
TEST(Hlc, TickReceiveCases) {
    struct Case {
        const char* name;
        Hlc local;
        Hlc remote;
        std::int64_t now;
        std::int64_t physical;
        std::int64_t counter;
    };
    const QString me = QStringLiteral("me");
    const QString peer = QStringLiteral("peer");
    const std::int64_t day = 86'400'000;
    // The result takes the largest of the three physical parts. If the wall clock alone holds it,
    // the counter is 0; otherwise it is one more than the counter of the side that holds it, and
    // on a tie one more than the larger: max(5, 7) + 1 = 8.
    const Case cases[] = {
        {"wall clock ahead of both", {100, 5, me}, {200, 7, peer}, 300, 300, 0},
        {"both at now", {300, 5, me}, {300, 7, peer}, 300, 300, 8},
        {"local ahead", {400, 5, me}, {200, 7, peer}, 300, 400, 6},
        {"remote a day ahead", {300, 5, me}, {300 + day, 7, peer}, 300, 300 + day, 8},
    };
    for (const Case& c : cases) {
        const Hlc result = c.local.tickReceive(c.remote, c.now);
        EXPECT_EQ(result, (Hlc{c.physical, c.counter, me})) << c.name;
    }
}

TEST(LocalClock, HandsOutStrictlyIncreasingTimestamps) {
    test::VirtualClock wall(5000);
    LocalClock clock(wall, QStringLiteral("dev"));
    const Hlc first = clock.next();
    const Hlc second = clock.next();
    // The counter starts at 1, as if 5000:0 had already been handed out. With the wall clock
    // standing still, the counter alone keeps the timestamps apart.
    EXPECT_EQ(first, (Hlc{5000, 1, QStringLiteral("dev")}));
    EXPECT_EQ(second, (Hlc{5000, 2, QStringLiteral("dev")}));

    const Hlc remote{5000 + 86'400'000, 3, QStringLiteral("other")};
    // The remote time is a day ahead, so it is adopted and its counter 3 becomes 4, under the
    // local node.
    EXPECT_EQ(clock.nextReceive(remote), (Hlc{remote.physical, 4, QStringLiteral("dev")}));
    wall.advance(Millis(10));
    EXPECT_EQ(clock.next().physical, remote.physical)
        << "a remote clock ahead is kept until the wall passes it";
}

// A stored timestamp ahead of the wall clock (of any node) makes the next one sort after it;
// one behind changes nothing.
TEST(LocalClock, ObservingAStoredTimestampOnlyMovesForward) {
    const qint64 now = 1'000'000;
    // Physical part and counter are taken over from whatever node stored them, but the next
    // timestamp always bears "dev". In the last row the stored time is 1 ms behind, so its counter
    // of 50 has no effect.
    const struct {
        const char* name;
        Hlc stored;
        Hlc next;
    } cases[] = {
        {"two hours ahead",
         {now + 7'200'000, 5, QStringLiteral("dev")},
         {now + 7'200'000, 6, QStringLiteral("dev")}},
        {"of another node",
         {now + 60'000, 0, QStringLiteral("zzz")},
         {now + 60'000, 1, QStringLiteral("dev")}},
        {"same instant, higher counter", {now, 9, QStringLiteral("aaa")}, {now, 10, QStringLiteral("dev")}},
        {"behind the wall clock", {now - 1, 50, QStringLiteral("dev")}, {now, 1, QStringLiteral("dev")}},
    };
    for (const auto& c : cases) {
        // A new clock for each row, since an observed timestamp would otherwise carry over into
        // the next one.
        test::VirtualClock wall(now);
        LocalClock clock(wall, QStringLiteral("dev"));
        clock.observeStored(c.stored);
        EXPECT_EQ(clock.next(), c.next) << c.name;
    }
}
