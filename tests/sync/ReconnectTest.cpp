#include "SyncEngines.h"
#include "support/Await.h"

#include <gtest/gtest.h>

using namespace brindle;
using namespace brindle::test;
using namespace std::chrono_literals;

namespace {

// Options for an engine that reaches its paired devices on `peerPort` and listens on `port`.
SyncServiceOptions withPorts(VirtualClock& clock, quint16 port, quint16 peerPort) {
    SyncServiceOptions options = loopbackOptions(clock);
    options.server.port = port;
    options.peerPort = peerPort;
    return options;
}

} // namespace

// After a drop, a paired device that stays unreachable is tried after 3, 8, 15, 30, 60 and again
// 60 seconds; once a dial succeeds the delays start over at 3 seconds.
TEST(ReconnectTest, BacksOffAfterADropAndStartsOverAfterSuccess) {
    LogCapture log;
    VirtualClock clock;
    const quint16 portOfB = freePort();
    Engine a(QStringLiteral("device-a"), withPorts(clock, 0, portOfB));
    Engine b(QStringLiteral("device-b"), withPorts(clock, portOfB, 0));
    a.service.start();
    b.service.start();
    ASSERT_TRUE(a.link(b));

    std::vector<std::int64_t> attempts; // virtual milliseconds
    // Steps one virtual second at a time; a dial in flight ends before time moves on.
    const auto runUntilAttempts = [&](std::size_t count) {
        for (int second = 0; second < 400 && attempts.size() < count; ++second) {
            clock.advance(1s);
            const int made = log.count(QStringLiteral("reconnect -> 127.0.0.1"));
            if (made > int(attempts.size())) {
                attempts.push_back(clock.nowMs());
            }
            ASSERT_TRUE(spinUntil([&] {
                // The first dial was the test's own.
                return log.count(QStringLiteral("dial 127.0.0.1")) + log.count(QStringLiteral("outgoing")) ==
                       made + 1;
            }));
        }
    };
    const auto delays = [&](std::int64_t from) {
        std::vector<std::int64_t> seconds;
        for (const std::int64_t at : attempts) {
            seconds.push_back((at - from) / 1000);
            from = at;
        }
        return seconds;
    };

    await(b.service.stop());
    ASSERT_TRUE(spinUntil([&] { return a.service.peers().isEmpty(); }));
    const std::int64_t dropped = clock.nowMs();
    runUntilAttempts(6);
    EXPECT_EQ(delays(dropped), (std::vector<std::int64_t>{3, 8, 15, 30, 60, 60}));
    EXPECT_EQ(log.count(QStringLiteral("(attempt 6)")), 1);

    b.paired.remove(a.id); // b must not redial a on start: only a's attempts are counted
    b.service.start();
    b.trust(a);
    runUntilAttempts(7);
    ASSERT_TRUE(spinUntil([&] { return a.in(PeerState::synced).size() == 1; }));

    await(b.service.stop());
    ASSERT_TRUE(spinUntil([&] { return a.service.peers().isEmpty(); }));
    const std::int64_t droppedAgain = clock.nowMs();
    runUntilAttempts(8);
    EXPECT_EQ((attempts.back() - droppedAgain) / 1000, 3);
    EXPECT_EQ(log.count(QStringLiteral("(attempt 1)")), 2);
}

// Stopping closes every connection at once with a close frame, whatever its state, and
// nothing reconnects afterwards.
TEST(ReconnectTest, StopClosesEverythingWithoutReconnecting) {
    LogCapture log;
    VirtualClock clock;
    Engine engine(clock, QStringLiteral("engine"));
    engine.service.start();
    ScriptedPeer synced(engine.port(), QStringLiteral("paired"));
    engine.paired.upsert(pairedRecord(synced.id, synced.keys));
    synced.send(synced.hello());
    ASSERT_TRUE(synced.waitFor("hello"));
    const auto session = synced.handshake(engine, clock);
    ScriptedPeer pairing(engine.port(), QStringLiteral("stranger"));
    pairing.send(pairing.hello());
    ScriptedPeer silent(engine.port(), QStringLiteral("silent"));
    ASSERT_TRUE(spinUntil(
        [&] { return engine.service.peers().size() == 3 && engine.in(PeerState::synced).size() == 1; }));

    await(engine.service.stop());
    EXPECT_TRUE(engine.service.peers().isEmpty());
    EXPECT_TRUE(engine.service.pairingRequests().isEmpty());
    EXPECT_FALSE(engine.service.serverRunning());
    for (ScriptedPeer* peer : {&synced, &pairing, &silent}) {
        EXPECT_TRUE(peer->waitClosed());
        EXPECT_EQ(peer->bridge->socket() ? peer->bridge->socket()->closeCode() : -1,
                  QWebSocketProtocol::CloseCodeNormal);
    }
    for (int i = 0; i < 70; ++i) {
        clock.advance(1s);
    }
    drainPostedEvents();
    EXPECT_EQ(log.count(QStringLiteral("reconnect ->")), 0);
    EXPECT_EQ(log.count(QStringLiteral("reconnect=true")), 0);
}

// Two paired devices that dial each other at the same moment end with one connection, the one
// the device with the greater ID dialled; the other gets "replaced" and nobody redials it.
TEST(ReconnectTest, CrossedDialsEndWithOneConnection) {
    LogCapture log;
    VirtualClock clock;
    SyncServiceOptions quiet = loopbackOptions(clock);
    quiet.silenceLimit = 1h; // time moves fast here; no peer is a zombie
    Engine small(QStringLiteral("device-1"), quiet);
    Engine great(QStringLiteral("device-9"), quiet);
    small.service.start(); // before they know each other, so that nothing redials at start
    great.service.start();
    small.trust(great);
    great.trust(small);

    auto fromSmall = small.service.dial(QStringLiteral("127.0.0.1"), great.port());
    auto fromGreat = great.service.dial(QStringLiteral("127.0.0.1"), small.port());
    EXPECT_FALSE(await(std::move(fromSmall)));
    EXPECT_FALSE(await(std::move(fromGreat)));
    ASSERT_TRUE(
        spinUntil([&] { return small.service.peers().size() == 1 && great.service.peers().size() == 1; }));
    ASSERT_TRUE(spinUntil(
        [&] { return small.in(PeerState::synced).size() == 1 && great.in(PeerState::synced).size() == 1; }));
    EXPECT_FALSE(great.in(PeerState::synced).first().incoming) << "the greater ID dialled the one kept";
    EXPECT_TRUE(small.in(PeerState::synced).first().incoming);
    EXPECT_EQ(log.count(QStringLiteral("replaced=true")), 2) << "each side closes its copy once";
    EXPECT_EQ(log.count(QStringLiteral("reconnect=true")), 0);

    for (int i = 0; i < 70; ++i) {
        clock.advance(1s);
        drainPostedEvents();
    }
    EXPECT_EQ(log.count(QStringLiteral("reconnect ->")), 0);
    EXPECT_EQ(small.service.peers().size(), 1);
    EXPECT_EQ(great.service.peers().size(), 1);
}
