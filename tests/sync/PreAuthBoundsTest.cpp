#include "SyncEngines.h"
#include "support/Await.h"

#include <QTcpSocket>
#include <gtest/gtest.h>

using namespace brindle;
using namespace brindle::test;
using namespace std::chrono_literals;

namespace {

class PreAuthBoundsTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine.service.start();
        friendly.service.start();
        engine.trust(friendly);
        friendly.trust(engine);
    }
    // The friendly engine, paired with the listener, still gets through.
    void expectPairedDeviceConnects() {
        friendly.dial(engine);
        EXPECT_TRUE(spinUntil([&] { return friendly.in(PeerState::synced).size() == 1; }));
    }
    static SyncServiceOptions bounded(VirtualClock& clock) {
        SyncServiceOptions options = loopbackOptions(clock);
        options.maxUnauthenticated = 4;
        return options;
    }

    LogCapture log;
    VirtualClock clock;
    Engine engine{QStringLiteral("engine"), bounded(clock)};
    Engine friendly{clock, QStringLiteral("friendly")};
};

} // namespace

// Before a peer is authenticated, a message larger than the cap, or frames piling up for a
// handshake that has not started, close its connection with one line naming the address and
// nothing of the content; nothing of it stays held.
TEST_F(PreAuthBoundsTest, OversizedAndFloodingTrafficClosesTheConnection) {
    const QByteArray secret = QByteArray("secret-content-");
    struct Case {
        const char* name;
        std::function<void(ScriptedPeer&)> send;
        const char* logged;
    };
    const qsizetype cap = qsizetype(SyncServiceOptions::kPreAuthMessageBytes);
    const Case cases[] = {
        {"a hello over the cap",
         [&](ScriptedPeer& p) {
             Json hello = p.hello();
             hello["nm"] = toStd(QString::fromLatin1(secret.repeated(cap / secret.size() + 1)));
             p.send(hello);
         },
         "closing 127.0.0.1: message too large"},
        {"a frame over the cap",
         [&](ScriptedPeer& p) { p.bridge->sendFrame(secret.repeated(cap / secret.size() + 1)); },
         "closing 127.0.0.1: message too large"},
        {"more frames than the handshake takes",
         [&](ScriptedPeer& p) {
             p.send(p.hello());
             for (std::size_t i = 0; i <= SyncServiceOptions::kPreAuthHeldFrames; ++i) {
                 p.bridge->sendFrame(secret);
             }
         },
         "closing 127.0.0.1: too many held frames"},
        {"held frames over the byte cap",
         [&](ScriptedPeer& p) {
             p.send(p.hello());
             for (int i = 0; i < 3; ++i) {
                 p.bridge->sendFrame(secret.repeated(cap / secret.size() - 1));
             }
         },
         "closing 127.0.0.1: too many held frames"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        ScriptedPeer peer(engine.port());
        c.send(peer);
        EXPECT_TRUE(peer.waitClosed());
        EXPECT_TRUE(spinUntil([&] { return engine.service.peers().isEmpty(); }));
        EXPECT_EQ(log.count(QString::fromLatin1(c.logged)), 1);
        EXPECT_EQ(log.count(QStringLiteral("secret")), 0);
    }
    expectPairedDeviceConnects();
}

// Unauthenticated connections are bounded in number: silent ones make room for newcomers, the
// oldest first, so a paired device still connects; when every slot is waiting for a pairing
// answer, newcomers are refused.
TEST_F(PreAuthBoundsTest, UnauthenticatedConnectionsAreBoundedInNumber) {
    std::vector<std::unique_ptr<ScriptedPeer>> silent;
    for (int i = 0; i < 6; ++i) {
        silent.push_back(std::make_unique<ScriptedPeer>(engine.port()));
        ASSERT_TRUE(spinUntil([&] { return engine.service.peers().size() == std::min(i + 1, 4); }));
    }
    EXPECT_TRUE(silent[0]->waitClosed());
    EXPECT_TRUE(silent[1]->waitClosed());
    EXPECT_EQ(log.count(QStringLiteral("too many unauthenticated connections, dropping 127.0.0.1")), 2);
    expectPairedDeviceConnects();
    EXPECT_EQ(engine.service.peers().size(), 4) << "three silent ones and the paired device";

    std::vector<std::unique_ptr<ScriptedPeer>> strangers;
    for (int i = 0; i < 4; ++i) {
        strangers.push_back(
            std::make_unique<ScriptedPeer>(engine.port(), QStringLiteral("stranger-%1").arg(i)));
        strangers.back()->send(strangers.back()->hello());
        ASSERT_TRUE(strangers.back()->waitFor("hello"));
    }
    EXPECT_EQ(engine.service.pairingRequests().size(), 4);
    bool refused = false;
    try {
        ScriptedPeer newcomer(engine.port());
        refused = newcomer.waitClosed();
    } catch (const std::exception&) {
        refused = true; // dropped before its upgrade was through
    }
    EXPECT_TRUE(refused);
    EXPECT_EQ(log.count(QStringLiteral("too many unauthenticated connections, refusing 127.0.0.1")), 1);
    EXPECT_EQ(engine.in(PeerState::pairing).size(), 4);
    EXPECT_EQ(engine.in(PeerState::synced).size(), 1);
}

// The listener answers anything but a WebSocket upgrade with 404, and drops a request whose head
// grows past its bound or does not end in time.
TEST_F(PreAuthBoundsTest, ListenerAnswersOtherRequestsWith404AndBoundsRequests) {
    const auto exchange = [&](const QByteArray& request) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, engine.port());
        EXPECT_TRUE(socket.waitForConnected(5000));
        socket.write(request);
        QByteArray answer;
        spinUntil([&] {
            answer += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        });
        return answer;
    };
    EXPECT_TRUE(exchange("GET / HTTP/1.1\r\nHost: x\r\n\r\n").startsWith("HTTP/1.1 404"));
    EXPECT_TRUE(exchange("POST /upgrade HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n")
                    .startsWith("HTTP/1.1 404"));
    EXPECT_TRUE(exchange("GET / HTTP/1.1\r\nX-Filler: " + QByteArray(9000, 'x')).isEmpty());
    EXPECT_EQ(log.count(QStringLiteral("request too large from 127.0.0.1")), 1);

    QTcpSocket slow;
    slow.connectToHost(QHostAddress::LocalHost, engine.port());
    ASSERT_TRUE(slow.waitForConnected(5000));
    slow.write("GET / HTTP/1.1\r\n");
    drainPostedEvents();
    clock.advance(WsServerOptions::kRequestTimeout);
    EXPECT_TRUE(spinUntil([&] { return slow.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(log.count(QStringLiteral("request timeout from 127.0.0.1")), 1);
    expectPairedDeviceConnects();
}
