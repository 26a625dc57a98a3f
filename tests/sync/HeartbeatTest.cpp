#include "SyncEngines.h"
#include "support/Await.h"

#include <gtest/gtest.h>

using namespace brindle;
using namespace brindle::test;
using namespace std::chrono_literals;

namespace {

class HeartbeatTest : public ::testing::Test {
protected:
    void SetUp() override { engine.service.start(); }

    // Advances virtual time one second at a time, letting the sockets catch up after each step.
    void advanceSeconds(int seconds) {
        for (int i = 0; i < seconds; ++i) {
            clock.advance(1s);
            drainPostedEvents();
        }
    }
    int pings(const ScriptedPeer& peer) const {
        return int(std::count_if(peer.received.begin(), peer.received.end(),
                                 [](const Json& control) { return control["t"] == "ping"; }));
    }

    LogCapture log;
    VirtualClock clock;
    Engine engine{clock, QStringLiteral("engine")};
};

} // namespace

// A connection that never says hello is closed at the first heartbeat 10 seconds after it
// opened; a ping it sends meanwhile is answered but does not save it.
TEST_F(HeartbeatTest, SilentConnectionTimesOutWhilePingsAreAnswered) {
    ScriptedPeer peer(engine.port());
    ASSERT_TRUE(spinUntil([&] { return engine.service.peers().size() == 1; }));
    advanceSeconds(5);
    peer.send(Json{{"t", "ping"}});
    ASSERT_TRUE(peer.waitFor("pong"));
    advanceSeconds(4);
    EXPECT_FALSE(peer.bridge->isClosed());
    advanceSeconds(1);
    EXPECT_TRUE(peer.waitClosed());
    EXPECT_EQ(log.count(QStringLiteral("connecting timeout: 127.0.0.1")), 1);
}

// A synced peer is pinged every 10 seconds; one that answers stays, one that falls silent is
// closed as a zombie 30 to 40 seconds after its last message, and its reconnect follows 3
// seconds later.
TEST_F(HeartbeatTest, SyncedPeersArePingedAndSilentOnesClosed) {
    ScriptedPeer peer(engine.port());
    engine.paired.upsert(pairedRecord(peer.id, peer.keys));
    peer.send(peer.hello());
    ASSERT_TRUE(peer.waitFor("hello"));
    const auto session = peer.handshake(engine, clock);
    ASSERT_TRUE(spinUntil([&] { return engine.in(PeerState::synced).size() == 1; }));

    // Answering keeps the link: 50 seconds, five pings, each followed by a pong.
    for (int round = 1; round <= 5; ++round) {
        advanceSeconds(10);
        ASSERT_TRUE(spinUntil([&] { return pings(peer) == round; }));
        peer.send(Json{{"t", "pong"}});
        drainPostedEvents();
    }
    EXPECT_EQ(engine.in(PeerState::synced).size(), 1);

    // Silence from now on: the pong of second 50 was the last message.
    advanceSeconds(29);
    EXPECT_EQ(engine.in(PeerState::synced).size(), 1);
    advanceSeconds(1);
    EXPECT_TRUE(peer.waitClosed());
    EXPECT_EQ(log.count(QStringLiteral("heartbeat timeout, closing zombie: 127.0.0.1")), 1);
    advanceSeconds(2);
    EXPECT_EQ(log.count(QStringLiteral("reconnect -> 127.0.0.1 (attempt 1)")), 0);
    advanceSeconds(1);
    EXPECT_EQ(log.count(QStringLiteral("reconnect -> 127.0.0.1 (attempt 1)")), 1);
}
