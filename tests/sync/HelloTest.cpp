#include "SyncEngines.h"
#include "support/Await.h"

#include <gtest/gtest.h>

using namespace brindle;
using namespace brindle::test;
using namespace std::chrono_literals;

namespace {

class HelloTest : public ::testing::Test {
protected:
    void SetUp() override { engine.service.start(); }

    LogCapture log;
    VirtualClock clock;
    Engine engine{clock, QStringLiteral("engine")};
};

} // namespace

// Hellos that end the connection at once, and the ones that leave it to the connecting timeout.
TEST_F(HelloTest, BadHellosCloseTheConnection) {
    struct Case {
        const char* name;
        std::function<void(Json&)> change;
        bool closedAtOnce;
    };
    const Case cases[] = {
        {"the receiver's own ID", [](Json& h) { h["id"] = "engine"; }, true},
        {"no ID", [](Json& h) { h.erase("id"); }, true},
        {"a key that is no text", [](Json& h) { h["pub"] = 7; }, true},
        {"a name that is no text", [](Json& h) { h["nm"] = Json::array(); }, false},
        {"a version that is no text", [](Json& h) { h["v"] = 2; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPeer peer(engine.port());
        Json hello = peer.hello();
        c.change(hello);
        peer.send(hello);
        if (c.closedAtOnce) {
            EXPECT_TRUE(peer.waitClosed());
            EXPECT_TRUE(spinUntil([&] { return engine.service.peers().isEmpty(); }));
            continue;
        }
        peer.send(Json{{"t", "ping"}}); // the marker: answered after the hello was handled
        ASSERT_TRUE(peer.waitFor("pong"));
        EXPECT_EQ(engine.in(PeerState::connecting).size(), 1);
        EXPECT_TRUE(engine.service.pairingRequests().isEmpty());
        clock.advance(SyncServiceOptions::kConnectingTimeout);
        EXPECT_TRUE(peer.waitClosed());
    }
    EXPECT_TRUE(spinUntil([&] { return engine.service.peers().isEmpty(); }));
}

// A known device whose hello announces its paired key but whose handshake proves another key is
// dropped: the session is bound to the key the pairing trusted.
TEST_F(HelloTest, KeyDifferentFromTheHelloIsRefused) {
    ScriptedPeer peer(engine.port());
    const NoiseKeyPair announced = NoiseKeys::generate();
    engine.paired.upsert(pairedRecord(peer.id, announced));
    peer.send(peer.hello(QString::fromLatin1(announced.publicKey.toHex())));
    ASSERT_TRUE(peer.waitFor("hello"));
    const auto session = peer.handshake(engine, clock); // the check follows the handshake
    EXPECT_TRUE(peer.waitClosed());
    EXPECT_TRUE(spinUntil([&] { return engine.service.peers().isEmpty(); }));
    EXPECT_EQ(log.count(QStringLiteral("noise establish failed: hello pub mismatch")), 1);
}

// A paired device is recognised by its key in any case, answered with the engine's hello, and
// becomes synced under the ID its handshake proves; its record learns name, time and address.
TEST_F(HelloTest, PairedDeviceIsSyncedAndItsRecordRefreshed) {
    ScriptedPeer peer(engine.port());
    engine.paired.upsert(pairedRecord(peer.id, peer.keys));
    peer.send(peer.hello(QString::fromLatin1(peer.keys.publicKey.toHex()).toUpper()));
    ASSERT_TRUE(peer.waitFor("hello"));
    const Json& answer = peer.received.front();
    EXPECT_EQ(answer["id"], "engine");
    EXPECT_EQ(answer["pub"], toStd(engine.service.identity().pubHex()));
    EXPECT_EQ(answer["v"], BRINDLE_VERSION);
    EXPECT_EQ(fromStd(answer.dump()).indexOf(QStringLiteral("\"t\"")), 1) << "members in wire order";

    const auto session = peer.handshake(engine, clock);
    ASSERT_TRUE(spinUntil([&] { return engine.in(PeerState::synced).size() == 1; }));
    const PeerUiState synced = engine.in(PeerState::synced).first();
    EXPECT_EQ(synced.peerId, peer.id);
    EXPECT_EQ(synced.peerName, QStringLiteral("Scripted"));
    EXPECT_EQ(synced.peerVersion, QStringLiteral("test"));
    const PairedDevice record = *engine.paired.byDeviceId(peer.id);
    EXPECT_EQ(record.name, QStringLiteral("Scripted"));
    EXPECT_EQ(record.seenMs, clock.nowMs());
    EXPECT_EQ(record.addr, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(log.count(QStringLiteral("conn synced: 127.0.0.1 peer=scripted v=test")), 1);
}

// A second hello on a connection that is already pairing changes nothing.
TEST_F(HelloTest, SecondHelloIsIgnored) {
    ScriptedPeer peer(engine.port());
    peer.send(peer.hello());
    ASSERT_TRUE(spinUntil([&] { return engine.service.pairingRequests().size() == 1; }));
    Json other = peer.hello();
    other["id"] = "someone-else";
    peer.send(other);
    peer.send(Json{{"t", "ping"}});
    ASSERT_TRUE(peer.waitFor("pong"));
    ASSERT_EQ(engine.service.pairingRequests().size(), 1);
    EXPECT_EQ(engine.service.pairingRequests().first().peerId, peer.id);
}
