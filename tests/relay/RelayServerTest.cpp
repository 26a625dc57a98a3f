#include "RelayClients.h"
#include "relay/RelayGroups.h"
#include "relay/RelayRequest.h"
#include "relay/WebSocketFrames.h"
#include "support/Await.h"
#include "support/LogCapture.h"

#include <QTcpSocket>
#include <gtest/gtest.h>

using namespace brindle;
using namespace brindle::test;
using namespace std::chrono_literals;

namespace {

Json registration(const char* id) {
    return Json{{"t", "relay-register"}, {"id", id}, {"name", std::string("Name of ") + id}};
}

std::vector<std::string> offeredIds(const Json& welcome) {
    std::vector<std::string> ids;
    for (const Json& peer : welcome["peers"]) {
        ids.push_back(peer["id"]);
    }
    return ids;
}

// A relay with `groups` and devices registered on it in the order given.
struct RelayWithDevices {
    RelayWithDevices(const QString& groups, const std::vector<const char*>& ids)
        : server(RelayGroups::parse(groups), loopbackRelay(clock)) {
        server.start();
        for (const char* id : ids) {
            auto device = std::make_unique<RelayPeerSocket>(server.port(), clock);
            device->send(registration(id));
            EXPECT_TRUE(device->waitFor("relay-welcome")) << id;
            devices[id] = std::move(device);
        }
        for (auto& [id, device] : devices) {
            EXPECT_TRUE(device->sync());
        }
    }

    std::unique_ptr<RelayPeerSocket> dial(const char* from, const char* to) {
        auto caller = std::make_unique<RelayPeerSocket>(server.port(), clock);
        caller->send(Json{{"t", "relay-dial"}, {"from", from}, {"to", to}});
        return caller;
    }

    VirtualClock clock;
    RelayServer server;
    std::map<std::string, std::unique_ptr<RelayPeerSocket>> devices;
};

// Opens a WebSocket on a plain TCP socket, which then reads and answers only what the test makes it.
bool openByHand(QTcpSocket& socket, quint16 port) {
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!spinUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; })) {
        return false;
    }
    socket.write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                 "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    QByteArray head;
    return spinUntil([&] {
               head += socket.read(1);
               return head.endsWith("\r\n\r\n");
           }) &&
           head.contains("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

// One short text frame, masked with a zero key so that the payload goes as it is.
void sendByHand(QTcpSocket& socket, const Json& message) {
    const QByteArray text = QByteArray::fromStdString(dumpJson(message));
    socket.write(QByteArray("\x81") + char(0x80 | text.size()) + QByteArray(4, '\0') + text);
}

} // namespace

// What a device asks in the first message of a connection, and what is not a request at all.
TEST(RelayServerTest, RequestsOfDevices) {
    struct Case {
        const char* name;
        QByteArray text;
        std::optional<RelayRequest> request;
    };
    const auto registration = [](QString id, QString name) {
        RelayRequest request;
        request.id = std::move(id);
        request.name = std::move(name);
        return request;
    };
    const auto joining = [](RelayRequest::Kind kind, QString from, QString to, QString session = {}) {
        RelayRequest request;
        request.kind = kind;
        request.from = std::move(from);
        request.to = std::move(to);
        request.session = std::move(session);
        return request;
    };
    using Kind = RelayRequest::Kind;
    const std::vector<Case> cases = {
        {"register", R"({"t":"relay-register","id":"a","name":"A"})", registration("a", "A")},
        {"register without a name goes by its ID", R"({"t":"relay-register","id":"a"})",
         registration("a", "a")},
        {"register with a numeric name", R"({"t":"relay-register","id":"a","name":1})",
         registration("a", "a")},
        {"register with an empty ID", R"({"t":"relay-register","id":""})", std::nullopt},
        {"register with a numeric ID", R"({"t":"relay-register","id":7})", std::nullopt},
        {"dial", R"({"t":"relay-dial","from":"a","to":"b"})", joining(Kind::dial, "a", "b")},
        {"dial without a target", R"({"t":"relay-dial","from":"a"})", std::nullopt},
        {"dial with a numeric caller", R"({"t":"relay-dial","from":1,"to":"b"})", std::nullopt},
        {"accept", R"({"t":"relay-accept","from":"a","to":"b","session":"s"})",
         joining(Kind::accept, "a", "b", "s")},
        {"accept without a session matches none", R"({"t":"relay-accept","from":"a","to":"b"})",
         joining(Kind::accept, "a", "b")},
        {"accept with a numeric session", R"({"t":"relay-accept","from":"a","to":"b","session":5})",
         joining(Kind::accept, "a", "b")},
        {"a message of the relay's own", R"({"t":"relay-welcome","peers":[]})", std::nullopt},
        {"no type", R"({"id":"a"})", std::nullopt},
        {"not an object", R"(["relay-register"])", std::nullopt},
        {"not JSON", "relay-register", std::nullopt},
        {"two values", R"({"t":"relay-register","id":"a"} {})", std::nullopt},
        {"invalid UTF-8", "{\"t\":\"relay-register\",\"id\":\"\xff\"}", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RelayRequest::parse(c.text), c.request) << c.name;
    }
}

// The group file: one group per line, an optional label, comments and blank lines skipped.
TEST(RelayServerTest, GroupFile) {
    const RelayGroups groups = RelayGroups::parse(QStringLiteral("# who may meet\n"
                                                                 "home: d a  c\tb   # the family\n"
                                                                 "\n"
                                                                 "c x\n"
                                                                 "alone\n"));
    EXPECT_EQ(groups.groupCount(), 2);
    EXPECT_EQ(groups.matesOf(QStringLiteral("c")), (QStringList{"a", "b", "d", "x"}));
    EXPECT_EQ(groups.matesOf(QStringLiteral("a")), (QStringList{"b", "c", "d"}));
    EXPECT_TRUE(groups.matesOf(QStringLiteral("alone")).isEmpty());
    EXPECT_TRUE(groups.together(QStringLiteral("x"), QStringLiteral("c")));
    EXPECT_FALSE(groups.together(QStringLiteral("x"), QStringLiteral("a")));
    EXPECT_FALSE(groups.together(QStringLiteral("a"), QStringLiteral("a")));
    EXPECT_FALSE(groups.together(QStringLiteral("home:"), QStringLiteral("a")));
}

// A device is offered the registered devices of its groups in ID order, and announced to them;
// devices outside its groups hear nothing of it.
TEST(RelayServerTest, OffersOnlyGroupMatesInIdOrder) {
    RelayWithDevices relay(QStringLiteral("home: d a c b\nwork: c x"), {"c", "a", "b", "x", "d"});
    auto& devices = relay.devices;
    EXPECT_EQ(offeredIds(devices["d"]->of("relay-welcome").front()),
              (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(devices["d"]->of("relay-welcome").front()["peers"][0],
              (Json{{"id", "a"}, {"name", "Name of a"}}));
    EXPECT_EQ(offeredIds(devices["x"]->of("relay-welcome").front()), (std::vector<std::string>{"c"}));
    EXPECT_TRUE(offeredIds(devices["c"]->of("relay-welcome").front()).empty());
    const auto announced = [&](const char* id) {
        std::vector<std::string> ids;
        for (const Json& peer : devices[id]->of("relay-peer")) {
            ids.push_back(peer["id"]);
        }
        return ids;
    };
    EXPECT_EQ(announced("c"), (std::vector<std::string>{"a", "b", "x", "d"}));
    EXPECT_EQ(announced("a"), (std::vector<std::string>{"b", "d"}));
    EXPECT_EQ(announced("x"), (std::vector<std::string>{}));
    EXPECT_EQ(devices["c"]->of("relay-peer").front(),
              (Json{{"t", "relay-peer"}, {"id", "a"}, {"name", "Name of a"}}));
}

// Without groups the relay offers nobody and joins nobody; devices that share no group are
// refused too, and a dial to a group mate that is not registered fails.
TEST(RelayServerTest, RefusesEverythingOutsideItsGroups) {
    struct Case {
        const char* name;
        QString groups;
        const char* from;
        const char* to;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"no groups at all", "", "a", "b", "not allowed"},
        {"different groups", "one: a c\ntwo: b d", "a", "b", "not allowed"},
        {"itself", "one: a b", "a", "a", "not allowed"},
        {"mate not registered", "one: a b e", "a", "e", "peer offline"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        RelayWithDevices relay(c.groups, {"a", "b"});
        if (!c.groups.contains(QStringLiteral("one: a b"))) {
            EXPECT_TRUE(relay.devices["a"]->of("relay-peer").empty()) << c.name;
            EXPECT_TRUE(offeredIds(relay.devices["b"]->of("relay-welcome").front()).empty()) << c.name;
        }
        auto caller = relay.dial(c.from, c.to);
        ASSERT_TRUE(caller->waitFor("relay-dial-fail")) << c.name;
        EXPECT_EQ(caller->of("relay-dial-fail").front()["reason"], c.reason) << c.name;
        EXPECT_TRUE(caller->waitClosed()) << c.name;
        for (auto& [id, device] : relay.devices) {
            ASSERT_TRUE(device->sync());
            EXPECT_TRUE(device->of("relay-incoming").empty()) << c.name << " " << id;
        }
        EXPECT_EQ(relay.server.joinedCount(), 0);
    }
}

// A device ID is held by the connection that registered it first: a stranger who registers the
// same ID is refused and nobody hears of it, as long as the holder answers the ping that the
// refusal sends it.
TEST(RelayServerTest, ASecondRegistrationOfAnIdIsRefused) {
    LogCapture log;
    RelayWithDevices relay(QStringLiteral("one: a b"), {"a", "b"});
    RelayPeerSocket stranger(relay.server.port(), relay.clock);
    stranger.send(registration("a"));
    EXPECT_TRUE(stranger.waitClosed());
    EXPECT_TRUE(stranger.texts.empty());
    EXPECT_EQ(log.count(QStringLiteral("relay register a refused")), 1);
    RelayPeerSocket& a = *relay.devices["a"];
    // The first trip lets the holder answer the relay's ping, the second has the relay read it.
    ASSERT_TRUE(a.sync());
    ASSERT_TRUE(a.sync());
    relay.clock.advance(RelayServerOptions::kHolderProbeTimeout);
    ASSERT_TRUE(relay.devices["b"]->sync());
    EXPECT_EQ(relay.devices["b"]->of("relay-peer").size(), 0u) << "nobody hears of the stranger";
    EXPECT_EQ(relay.server.registeredCount(), 2);
    EXPECT_EQ(a.socket->state(), QAbstractSocket::ConnectedState);

    auto caller = relay.dial("b", "a");
    ASSERT_TRUE(a.waitFor("relay-incoming"));
    EXPECT_EQ(a.of("relay-incoming").front()["name"], "Name of b");
}

// A holder whose connection died without a word does not answer the ping that a second
// registration sends it: it is dropped after 10 seconds, and the device's next try gets in.
TEST(RelayServerTest, AHolderThatDoesNotAnswerIsDropped) {
    LogCapture log;
    RelayWithDevices relay(QStringLiteral("one: a c"), {"a"});
    QTcpSocket stale;
    ASSERT_TRUE(openByHand(stale, relay.server.port()));
    sendByHand(stale, registration("c"));
    ASSERT_TRUE(relay.devices["a"]->waitFor("relay-peer"));

    RelayPeerSocket refused(relay.server.port(), relay.clock);
    refused.send(registration("c"));
    EXPECT_TRUE(refused.waitClosed());
    relay.clock.advance(RelayServerOptions::kHolderProbeTimeout - 1ms);
    drainPostedEvents();
    EXPECT_EQ(relay.server.registeredCount(), 2);
    relay.clock.advance(1ms);
    EXPECT_EQ(relay.server.registeredCount(), 1);
    EXPECT_EQ(log.count(QStringLiteral("relay dropped c: no answer to a ping")), 1);

    RelayPeerSocket back(relay.server.port(), relay.clock);
    back.send(registration("c"));
    ASSERT_TRUE(back.waitFor("relay-welcome"));
    EXPECT_EQ(offeredIds(back.of("relay-welcome").front()), (std::vector<std::string>{"a"}));
    ASSERT_TRUE(relay.devices["a"]->waitFor("relay-peer", 2));
}

// A dial inside a group is announced to the target, whose accept joins the two connections:
// everything passes both ways untouched, text and binary, large and small, and none of it is
// logged.
TEST(RelayServerTest, JoinsADialWithItsAccept) {
    LogCapture log;
    RelayWithDevices relay(QStringLiteral("one: a b"), {"a", "b"});
    auto caller = relay.dial("a", "b");
    RelayPeerSocket& b = *relay.devices["b"];
    ASSERT_TRUE(b.waitFor("relay-incoming"));
    const Json incoming = b.of("relay-incoming").front();
    EXPECT_EQ(incoming["from"], "a");
    EXPECT_EQ(incoming["name"], "Name of a");
    EXPECT_EQ(incoming["auto"], true);
    ASSERT_TRUE(incoming["session"].is_string());

    RelayPeerSocket stranger(relay.server.port(), relay.clock);
    stranger.send(Json{{"t", "relay-accept"}, {"from", "a"}, {"to", "b"}, {"session", "guessed"}});
    ASSERT_TRUE(stranger.waitFor("relay-dial-fail"));
    EXPECT_EQ(stranger.of("relay-dial-fail").front()["reason"], "no such dial");

    RelayPeerSocket callee(relay.server.port(), relay.clock);
    callee.send(Json{{"t", "relay-accept"}, {"from", "a"}, {"to", "b"}, {"session", incoming["session"]}});
    ASSERT_TRUE(caller->waitFor("relay-bridged"));
    EXPECT_EQ(relay.server.joinedCount(), 1);

    QByteArray large(3 * 1024 * 1024 + 17, Qt::Uninitialized);
    for (qsizetype i = 0; i < large.size(); ++i) {
        large[i] = char((i * 131) ^ (i >> 9));
    }
    caller->socket->sendBinaryMessage(large);
    caller->socket->sendTextMessage(QStringLiteral("{\"t\":\"hello\",\"nm\":\"\u00e9\"}"));
    callee.socket->sendBinaryMessage(QByteArray("x"));
    ASSERT_TRUE(spinUntil([&] {
        return callee.binaries.size() == 1 && !callee.texts.empty() && caller->binaries.size() == 1;
    }));
    EXPECT_EQ(callee.binaries.front(), large);
    EXPECT_EQ(callee.texts.front(), (Json{{"t", "hello"}, {"nm", "\u00e9"}}));
    EXPECT_EQ(caller->binaries.front(), "x");

    EXPECT_EQ(log.count(QStringLiteral("hello")) + log.count(QStringLiteral("Name of")), 0)
        << log.lines().join('\n').toStdString();
    EXPECT_EQ(log.count(QStringLiteral("relay joined a -> b")), 1);

    caller->socket->close();
    EXPECT_TRUE(callee.waitClosed());
    EXPECT_TRUE(caller->waitClosed());
    EXPECT_TRUE(spinUntil([&] { return relay.server.joinedCount() == 0; }));
}

// A dial that nobody accepts fails after 10 seconds; a connection that never says what it is
// for is closed after 10 seconds.
TEST(RelayServerTest, WaitsAreBounded) {
    RelayWithDevices relay(QStringLiteral("one: a b"), {"a", "b"});
    auto caller = relay.dial("a", "b");
    ASSERT_TRUE(relay.devices["b"]->waitFor("relay-incoming"));
    RelayPeerSocket silent(relay.server.port(), relay.clock);
    ASSERT_TRUE(spinUntil([&] { return relay.server.linkCount() == 4; }));
    relay.clock.advance(9'999ms);
    EXPECT_EQ(relay.server.pendingDials(), 1);
    EXPECT_EQ(relay.server.linkCount(), 4);
    relay.clock.advance(1ms);
    EXPECT_EQ(relay.server.pendingDials(), 0);
    ASSERT_TRUE(caller->waitFor("relay-dial-fail"));
    EXPECT_EQ(caller->of("relay-dial-fail").front()["reason"], "peer did not answer");
    EXPECT_TRUE(silent.waitClosed());
    EXPECT_TRUE(spinUntil([&] { return relay.server.linkCount() == 2; }));
}

// A receiver that reads slowly slows the sender down: the relay holds about a megabyte of a
// 32 MiB message at any time instead of the message, and every byte arrives in order.
TEST(RelayServerTest, ASlowReceiverSlowsTheSender) {
    RelayWithDevices relay(QStringLiteral("one: a b"), {"a", "b"});
    auto caller = relay.dial("a", "b");
    ASSERT_TRUE(relay.devices["b"]->waitFor("relay-incoming"));
    const Json session = relay.devices["b"]->of("relay-incoming").front()["session"];

    // The receiver speaks WebSocket by hand, so that it reads only when the test says.
    QTcpSocket receiver;
    receiver.setReadBufferSize(64 * 1024);
    ASSERT_TRUE(openByHand(receiver, relay.server.port()));
    sendByHand(receiver, Json{{"t", "relay-accept"}, {"from", "a"}, {"to", "b"}, {"session", session}});
    ASSERT_TRUE(caller->waitFor("relay-bridged"));

    QByteArray sent(32 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < sent.size(); ++i) {
        sent[i] = char(i ^ (i >> 11));
    }
    caller->socket->sendBinaryMessage(sent);
    QByteArray wire;
    QByteArray payload;
    qint64 mostHeld = 0;
    bool complete = false;
    while (!complete) {
        ASSERT_EQ(receiver.state(), QAbstractSocket::ConnectedState);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        mostHeld = std::max(mostHeld, relay.server.bufferedBytes());
        wire += receiver.read(64 * 1024);
        // The relay passes the message on in the frames the sender cut it into.
        while (const std::optional<ws::FrameHeader> header = ws::parseHeader(wire)) {
            if (wire.size() < header->size + qsizetype(header->length)) {
                break;
            }
            payload += wire.mid(header->size, qsizetype(header->length));
            wire.remove(0, header->size + qsizetype(header->length));
            complete = header->fin();
        }
    }
    EXPECT_EQ(payload.size(), sent.size());
    EXPECT_TRUE(payload == sent);
    EXPECT_LT(mostHeld, 1024 * 1024);
    EXPECT_GT(mostHeld, 0);
}
