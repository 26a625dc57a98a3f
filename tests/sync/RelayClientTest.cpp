#include "RelayFixture.h"
#include "SyncEngines.h"
#include "relay/WebSocketFrames.h"
#include "support/Await.h"
#include "support/LogCapture.h"

#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

using namespace brindle;
using namespace brindle::test;
using namespace std::chrono_literals;

namespace {

DeviceIdentity identityOf(const QString& id) {
    return DeviceIdentity{id, QStringLiteral("Name of ") + id, NoiseKeys::generate()};
}

// A relay that takes every WebSocket in and then says nothing more, pongs included, like one
// whose machine froze or whose route went away without a word; or one that takes the TCP
// connection but never even answers the opening request.
class MuteRelay {
public:
    explicit MuteRelay(bool answersOpening = true) {
        _server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&_server, &QTcpServer::newConnection, &_server, [this, answersOpening] {
            while (QTcpSocket* socket = _server.nextPendingConnection()) {
                _sockets.push_back(socket);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, answersOpening] {
                    if (!answersOpening || socket->property("open").toBool()) {
                        socket->readAll();
                        return;
                    }
                    const QByteArray seen = socket->peek(8192);
                    const qsizetype end = seen.indexOf("\r\n\r\n");
                    if (end < 0) {
                        return;
                    }
                    const QByteArray head = socket->read(end + 4);
                    socket->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                                  "Connection: Upgrade\r\nSec-WebSocket-Accept: " +
                                  ws::acceptKey(ws::headerValue(head, "Sec-WebSocket-Key").value_or("")) +
                                  "\r\n\r\n");
                    socket->setProperty("open", true);
                    socket->readAll();
                });
            }
        });
    }
    QUrl url() const { return loopbackRelayUrl(_server.serverPort()); }
    int connections() const { return int(_sockets.size()); }

private:
    QTcpServer _server;
    std::vector<QTcpSocket*> _sockets;
};

// Two pings from the relay's side, each answered: the second goes out after the relay has
// answered everything the client sent before, and its pong comes after the client has read
// what the relay sent before, so the client has seen the pongs to its own pings.
void pingRoundTrips(QWebSocket& relaySide) {
    for (int round = 0; round < 2; ++round) {
        bool answered = false;
        const QMetaObject::Connection pong =
            QObject::connect(&relaySide, &QWebSocket::pong, &relaySide, [&answered] { answered = true; });
        relaySide.ping();
        ASSERT_TRUE(spinUntil([&] { return answered; }));
        QObject::disconnect(pong);
    }
}

struct SignalCase {
    const char* name;
    QString message;
    QStringList calls;
};

} // namespace

// Each signalling message is either reported as the relay meant it or ignored whole; the client
// registers with its ID and name first.
TEST(RelayClientTest, SignallingMessages) {
    const std::vector<SignalCase> cases = {
        {"welcome skips entries without a text id and names others by id",
         R"({"t":"relay-welcome","peers":[{"id":"a","name":"A"},{"name":"x"},{"id":5},"b",{"id":"b"}]})",
         {"peers a:A b:b"}},
        {"welcome without usable entries reports nothing", R"({"t":"relay-welcome","peers":[{"id":1}]})", {}},
        {"welcome without a list reports nothing", R"({"t":"relay-welcome","peers":{"id":"a"}})", {}},
        {"peer without a name goes by its id", R"({"t":"relay-peer","id":"c"})", {"peer c:c"}},
        {"peer with a name", R"({"t":"relay-peer","id":"c","name":"C"})", {"peer c:C"}},
        {"peer with a numeric id is ignored", R"({"t":"relay-peer","id":7})", {}},
        {"incoming with a numeric session is ignored",
         R"({"t":"relay-incoming","from":"d","session":5})",
         {}},
        {"incoming without a caller is ignored", R"({"t":"relay-incoming","session":"s1"})", {}},
        {"incoming without a name has an empty one; auto only when true",
         R"({"t":"relay-incoming","from":"d","session":"s1","auto":"true"})",
         {"incoming d::s1:false"}},
        {"incoming marked auto",
         R"({"t":"relay-incoming","from":"d","name":"D","session":"s1","auto":true})",
         {"incoming d:D:s1:true"}},
        {"text that is not JSON", "relay-peer", {}},
        {"JSON that is not an object", R"([{"t":"relay-peer","id":"c"}])", {}},
        {"unknown type", R"({"t":"relay-party","id":"c"})", {}},
    };
    VirtualClock clock;
    ScriptedRelay relay;
    RelayClient client(identityOf(QStringLiteral("me")), relayOptions(clock, relay.url()));
    QStringList calls;
    client.onPeers = [&](const QList<RelayPeer>& peers) {
        QStringList listed;
        for (const RelayPeer& peer : peers) {
            listed << peer.id + QLatin1Char(':') + peer.name;
        }
        calls << QStringLiteral("peers ") + listed.join(QLatin1Char(' '));
    };
    client.onPeer = [&](const QString& id, const QString& name) {
        calls << QStringLiteral("peer %1:%2").arg(id, name);
    };
    client.onIncoming = [&](const QString& from, const QString& name, const QString& session, bool autoPair) {
        calls << QStringLiteral("incoming %1:%2:%3:%4").arg(from, name, session, autoPair ? "true" : "false");
    };
    client.start();
    ScriptedRelay::Link* link = relay.waitForLink("relay-register");
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->received.front(), (Json{{"t", "relay-register"}, {"id", "me"}, {"name", "Name of me"}}));
    EXPECT_EQ(client.state(), RelayState::connected);

    for (const SignalCase& c : cases) {
        calls.clear();
        link->socket->sendTextMessage(c.message);
        // The marker follows the message on the same connection, so its report ends the wait.
        link->send(Json{{"t", "relay-peer"}, {"id", "marker"}});
        ASSERT_TRUE(spinUntil([&] { return !calls.isEmpty() && calls.last() == "peer marker:marker"; }))
            << c.name;
        calls.removeLast();
        EXPECT_EQ(calls, c.calls) << c.name;
    }
}

// Connects that keep failing are retried after 3, 8, 15, 30, 60 and then every 60 seconds.
TEST(RelayClientTest, FailedConnectsBackOff) {
    LogCapture log;
    VirtualClock clock;
    RelayClient client(identityOf(QStringLiteral("me")), relayOptions(clock, loopbackRelayUrl(freePort())));
    client.start();
    std::vector<std::int64_t> failures;
    for (int second = 0; second < 300 && failures.size() < 7; ++second) {
        ASSERT_TRUE(spinUntil([&] { return client.state() != RelayState::connecting; }));
        while (log.count(QStringLiteral("relay connect failed: ")) > int(failures.size())) {
            failures.push_back(clock.nowMs());
        }
        clock.advance(1s);
    }
    std::vector<std::int64_t> gaps;
    for (std::size_t i = 1; i < failures.size(); ++i) {
        gaps.push_back((failures[i] - failures[i - 1]) / 1000);
    }
    EXPECT_EQ(gaps, (std::vector<std::int64_t>{3, 8, 15, 30, 60, 60}));
}

// A relay that goes away is tried again with the same back-off, and once it is back the client
// registers again; the next loss is tried after 3 seconds again.
TEST(RelayClientTest, ReconnectsAfterARelayRestart) {
    LogCapture log;
    VirtualClock clock;
    const quint16 port = freePort();
    auto server = std::make_unique<RelayServer>(RelayGroups(), relayServerOptions(clock, port));
    server->start();
    RelayClient client(identityOf(QStringLiteral("me")), relayOptions(clock, loopbackRelayUrl(port)));
    client.start();
    ASSERT_TRUE(spinUntil([&] { return server->registeredCount() == 1; }));

    // Steps one virtual second at a time until `done`; a connect in flight ends before time moves on.
    const auto secondsUntil = [&](auto done) {
        const std::int64_t from = clock.nowMs();
        for (int second = 0; second < 300; ++second) {
            EXPECT_TRUE(spinUntil([&] { return client.state() != RelayState::connecting; }));
            if (done()) {
                return (clock.nowMs() - from) / 1000;
            }
            clock.advance(1s);
        }
        ADD_FAILURE() << "never happened";
        return std::int64_t(-1);
    };
    const auto failures = [&] { return log.count(QStringLiteral("relay connect failed: ")); };

    server.reset();
    ASSERT_TRUE(spinUntil([&] { return client.state() == RelayState::waiting; }));
    EXPECT_EQ(secondsUntil([&] { return failures() == 1; }), 3);
    EXPECT_EQ(secondsUntil([&] { return failures() == 2; }), 8);
    server = std::make_unique<RelayServer>(RelayGroups(), relayServerOptions(clock, port));
    server->start();
    EXPECT_EQ(secondsUntil([&] { return client.state() == RelayState::connected; }), 15);
    ASSERT_TRUE(spinUntil([&] { return server->registeredCount() == 1; }));

    server->stop();
    ASSERT_TRUE(spinUntil([&] { return client.state() == RelayState::waiting; }));
    EXPECT_EQ(secondsUntil([&] { return client.state() == RelayState::connected || failures() == 3; }), 3);
}

// The client pings the relay every 30 seconds. A relay that answers keeps its connection; one
// that leaves a ping unanswered until the next is due is dropped and tried again after the
// first back-off delay, although its TCP connection never ended.
TEST(RelayClientTest, ARelayThatStopsAnsweringIsDropped) {
    {
        LogCapture log;
        VirtualClock clock;
        ScriptedRelay relay;
        RelayClient client(identityOf(QStringLiteral("me")), relayOptions(clock, relay.url()));
        client.start();
        ScriptedRelay::Link* link = relay.waitForLink("relay-register");
        ASSERT_NE(link, nullptr);
        for (int ping = 0; ping < 4; ++ping) {
            clock.advance(30s);
            pingRoundTrips(*link->socket);
        }
        EXPECT_EQ(client.state(), RelayState::connected);
        EXPECT_EQ(relay.links.size(), 1u);
        EXPECT_EQ(log.count(QStringLiteral("relay did not answer a ping")), 0);
    }
    LogCapture log;
    VirtualClock clock;
    MuteRelay relay;
    RelayClient client(identityOf(QStringLiteral("me")), relayOptions(clock, relay.url()));
    client.start();
    ASSERT_TRUE(spinUntil([&] { return client.state() == RelayState::connected; }));
    clock.advance(30s);
    clock.advance(29'999ms);
    drainPostedEvents();
    EXPECT_EQ(client.state(), RelayState::connected);
    clock.advance(1ms);
    EXPECT_EQ(client.state(), RelayState::waiting);
    EXPECT_EQ(log.count(QStringLiteral("relay did not answer a ping: reconnecting")), 1);
    clock.advance(2'999ms);
    drainPostedEvents();
    EXPECT_EQ(relay.connections(), 1);
    clock.advance(1ms);
    ASSERT_TRUE(spinUntil([&] { return client.state() == RelayState::connected; }));
    EXPECT_EQ(relay.connections(), 2);
}

// Attaching a relay names its URL, and warns when it is the local default of a build without a
// relay of its own.
TEST(RelayClientTest, AttachingWarnsAboutTheLocalDefault) {
    struct Case {
        const char* name;
        QString url;
        QStringList lines;
    };
    const std::vector<Case> cases = {
        {"local default",
         "ws://127.0.0.1:49300",
         {"relay attached: ws://127.0.0.1:49300",
          "WARNING: relay url is the local debug default - package built without KESTREL_RELAY"}},
        {"a relay elsewhere", "ws://localhost:1", {"relay attached: ws://localhost:1"}},
    };
    for (const Case& c : cases) {
        VirtualClock clock;
        LogCapture log;
        Engine engine(clock, QStringLiteral("engine"));
        engine.service.attachRelay(
            std::make_unique<RelayClient>(engine.service.identity(), relayOptions(clock, QUrl(c.url))));
        QStringList relayLines = log.lines().filter(QStringLiteral("relay"));
        relayLines = relayLines.filter(QRegularExpression(QStringLiteral("^(relay attached|WARNING)")));
        EXPECT_EQ(relayLines, c.lines) << c.name;
        engine.service.attachRelay(
            std::make_unique<RelayClient>(engine.service.identity(), relayOptions(clock, QUrl(c.url))));
        EXPECT_EQ(log.count(QStringLiteral("relay attached: ")), 1) << "only the first client is taken";
    }
}

// A join the relay refuses ends the dial at once, without waiting for its time limit.
TEST(RelayClientTest, DialEndsAtOnceOnAFailedJoin) {
    LogCapture log;
    VirtualClock clock;
    ScriptedRelay relay;
    relay.refuseDials();
    RelayClient client(identityOf(QStringLiteral("me")), relayOptions(clock, relay.url()));
    EXPECT_EQ(await(client.dial(QStringLiteral("them"))), nullptr);
    EXPECT_EQ(log.count(QStringLiteral("relay dial fail: peer offline")), 1);
    EXPECT_EQ(relay.waitForLink("relay-dial")->received.front(),
              (Json{{"t", "relay-dial"}, {"from", "me"}, {"to", "them"}}));
    EXPECT_EQ(clock.nowMs(), VirtualClock().nowMs()) << "no time passed";
}

// A data connection whose opening the relay never answers is given up after 8 seconds, by a
// dial and by an accept alike.
TEST(RelayClientTest, DataConnectionsGiveUpOpeningAfterEightSeconds) {
    LogCapture log;
    VirtualClock clock;
    MuteRelay relay(false);
    RelayClient client(identityOf(QStringLiteral("me")), relayOptions(clock, relay.url()));
    auto dialing = client.dial(QStringLiteral("them"));
    auto accepting = client.accept(QStringLiteral("caller"), QStringLiteral("s1"));
    ASSERT_TRUE(spinUntil([&] { return relay.connections() == 2; }));
    clock.advance(7'999ms);
    drainPostedEvents();
    EXPECT_FALSE(dialing.isReady());
    EXPECT_FALSE(accepting.isReady());
    clock.advance(1ms);
    EXPECT_EQ(await(std::move(dialing)), nullptr);
    EXPECT_EQ(await(std::move(accepting)), nullptr);
    EXPECT_EQ(log.count(QStringLiteral("relay dial them failed: connection timed out")), 1);
    EXPECT_EQ(log.count(QStringLiteral("relay accept from caller failed: connection timed out")), 1);
}

// A relay that never answers a dial has it given up after 12 seconds, and its connection closed.
TEST(RelayClientTest, DialGivesUpAfterTwelveSeconds) {
    VirtualClock clock;
    ScriptedRelay relay;
    RelayClient client(identityOf(QStringLiteral("me")), relayOptions(clock, relay.url()));
    auto dialing = client.dial(QStringLiteral("them"));
    ScriptedRelay::Link* link = relay.waitForLink("relay-dial");
    ASSERT_NE(link, nullptr);
    clock.advance(11'999ms);
    drainPostedEvents();
    EXPECT_FALSE(dialing.isReady());
    clock.advance(1ms);
    EXPECT_EQ(await(std::move(dialing)), nullptr);
    EXPECT_TRUE(spinUntil([&] { return link->socket->state() == QAbstractSocket::UnconnectedState; }));
}

// A bridged dial gives the joined connection; an accept asks for the join at once.
TEST(RelayClientTest, DialAndAcceptSayWhoTheyAre) {
    VirtualClock clock;
    ScriptedRelay relay;
    relay.onMessage = [](ScriptedRelay::Link& link, const Json& message) {
        if (message["t"] == "relay-dial") {
            link.send(Json{{"t", "relay-bridged"}});
        }
    };
    RelayClient client(identityOf(QStringLiteral("me")), relayOptions(clock, relay.url()));
    const std::unique_ptr<WsBridge> dialled = await(client.dial(QStringLiteral("them")));
    ASSERT_NE(dialled, nullptr);
    EXPECT_FALSE(dialled->isClosed());
    const std::unique_ptr<WsBridge> accepted =
        await(client.accept(QStringLiteral("caller"), QStringLiteral("s1")));
    ASSERT_NE(accepted, nullptr);
    EXPECT_EQ(relay.waitForLink("relay-accept")->received.front(),
              (Json{{"t", "relay-accept"}, {"from", "caller"}, {"to", "me"}, {"session", "s1"}}));
}
