#include "protocol/ReplayBroadcaster.h"

#include <gtest/gtest.h>

using namespace brindle;

namespace {

struct Recorder {
    std::vector<int> seen;
    int done = 0;
    auto data() {
        return [this](const int& v) { seen.push_back(v); };
    }
    auto end() {
        return [this] { ++done; };
    }
};

} // namespace

// Elements that arrive with nobody listening are replayed in order to the next listener, then
// live elements follow.
TEST(ReplayBroadcasterTest, HeldThenLive) {
    ReplayBroadcaster<int> b;
    b.add(1);
    b.add(2);
    EXPECT_EQ(b.heldCount(), 2u);
    Recorder r;
    auto sub = b.listen(r.data(), r.end());
    EXPECT_EQ(r.seen, (std::vector<int>{1, 2}));
    EXPECT_EQ(b.heldCount(), 0u);
    b.add(3);
    EXPECT_EQ(r.seen, (std::vector<int>{1, 2, 3}));
    b.close();
    EXPECT_EQ(r.done, 1);
    b.add(4);
    EXPECT_EQ(r.seen.size(), 3u);
}

// A listener that takes one element leaves the rest held, and what arrives after a listener
// cancels is held again for the next one.
TEST(ReplayBroadcasterTest, TakeOneThenHoldAgain) {
    ReplayBroadcaster<int> b;
    b.add(1);
    b.add(2);
    Recorder first;
    auto once = b.listenOnce(first.data(), first.end());
    EXPECT_EQ(first.seen, (std::vector<int>{1}));
    EXPECT_FALSE(once->isActive());
    EXPECT_EQ(b.heldCount(), 1u);

    Recorder live;
    auto onceLive = b.listenOnce(live.data(), live.end()); // takes the held 2
    EXPECT_EQ(live.seen, (std::vector<int>{2}));
    Recorder next;
    auto waiting = b.listenOnce(next.data(), next.end());
    b.add(3);
    b.add(4);
    EXPECT_EQ(next.seen, (std::vector<int>{3}));
    EXPECT_EQ(b.heldCount(), 1u);

    Recorder cancelled;
    auto sub = b.listen(cancelled.data(), cancelled.end());
    sub->cancel();
    b.add(5);
    EXPECT_EQ(cancelled.seen, (std::vector<int>{4}));
    Recorder last;
    auto lastSub = b.listen(last.data(), last.end());
    EXPECT_EQ(last.seen, (std::vector<int>{5}));
}

// Closing ends every listener once; a listener that comes later gets what is held, then ends.
TEST(ReplayBroadcasterTest, CloseEndsListeners) {
    Recorder a;
    Recorder late;
    std::unique_ptr<ReplayBroadcaster<int>::Subscription> subA;
    std::unique_ptr<ReplayBroadcaster<int>::Subscription> subLate;
    {
        ReplayBroadcaster<int> b;
        subA = b.listen(a.data(), a.end());
        b.close();
        b.close();
        EXPECT_EQ(a.done, 1);

        ReplayBroadcaster<int> c;
        c.add(7);
        c.close();
        subLate = c.listen(late.data(), late.end());
        EXPECT_EQ(late.seen, (std::vector<int>{7}));
        EXPECT_EQ(late.done, 1);
    }
    // Subscriptions may outlive their broadcaster.
    subA->cancel();
    subLate.reset();
}

// Destroying the broadcaster ends its listeners too.
TEST(ReplayBroadcasterTest, DestructionEndsListeners) {
    Recorder r;
    auto b = std::make_unique<ReplayBroadcaster<int>>();
    auto sub = b->listen(r.data(), r.end());
    b.reset();
    EXPECT_EQ(r.done, 1);
}
