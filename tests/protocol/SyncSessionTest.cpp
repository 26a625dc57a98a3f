#include "protocol/SyncSession.h"

#include "LoopbackBridges.h"
#include "core/Errors.h"
#include "protocol/BlobChunkMessage.h"
#include "protocol/BridgeFrameChannel.h"
#include "protocol/NoiseException.h"
#include "protocol/NoiseHandshakeIk.h"
#include "protocol/NoiseKeys.h"
#include "protocol/SyncDoneMessage.h"
#include "protocol/SyncRequestMessage.h"
#include "support/Await.h"
#include "support/VirtualClock.h"

#include <gtest/gtest.h>

using namespace brindle;
using brindle::test::await;
using brindle::test::spinUntil;
using namespace std::chrono_literals;

namespace {

// Everything a session delivered, in order.
struct Inbox {
    std::vector<ProtocolMessagePtr> messages;
    std::vector<QString> errors;
    int ended = 0;

    explicit Inbox(SyncSession& session) {
        QObject::connect(&session, &SyncSession::messageReceived, &session,
                         [this](const ProtocolMessagePtr& m) { messages.push_back(m); });
        QObject::connect(&session, &SyncSession::messageError, &session,
                         [this](const QString& e) { errors.push_back(e); });
        QObject::connect(&session, &SyncSession::messagesEnded, &session, [this] { ++ended; });
    }
    QStringList requests() const {
        QStringList ids;
        for (const auto& m : messages) {
            if (auto r = std::dynamic_pointer_cast<const SyncRequestMessage>(m)) {
                ids += r->ids;
            }
        }
        return ids;
    }
};

ProtocolMessagePtr request(const QString& id) {
    return std::make_shared<SyncRequestMessage>(QStringList{id});
}

// A message that cannot be encoded, to make one send fail.
struct UnencodableMessage final : ProtocolMessage {
    std::string_view type() const override { return "unencodable"; }
    Json toJson() const override { throw FormatError(QStringLiteral("cannot encode")); }
};

std::string errorOf(auto task) {
    try {
        await(std::move(task));
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

class SyncSessionTest : public ::testing::Test {
protected:
    test::LoopbackBridges loopback;
    test::LoopbackBridges::Pair pair = loopback.connect();
    NoiseKeyPair dialerKeys = NoiseKeys::generate();
    NoiseKeyPair listenerKeys = NoiseKeys::generate();
    test::VirtualClock clock;

    QCoro::Task<std::unique_ptr<SyncSession>> connectClient(QString name = QStringLiteral("Laptop")) {
        return SyncSession::connect(std::make_unique<BridgeFrameChannel>(pair.client.get()),
                                    QStringLiteral("dev-a"), name, dialerKeys, listenerKeys.publicKey, clock);
    }
    QCoro::Task<std::unique_ptr<SyncSession>> acceptServer() {
        return SyncSession::accept(std::make_unique<BridgeFrameChannel>(pair.server.get()),
                                   QStringLiteral("dev-b"), QStringLiteral("Desk"), listenerKeys, clock);
    }
    std::pair<std::unique_ptr<SyncSession>, std::unique_ptr<SyncSession>> both() {
        auto client = connectClient();
        auto server = await(acceptServer());
        return {await(std::move(client)), std::move(server)};
    }

    // The server side driven by hand: reads message 1 and answers with `payload` as identity.
    NoiseHandshakeIk manualResponder(const QByteArray& identity) {
        auto frames = pair.server->frames();
        std::optional<QByteArray> message1;
        auto sub = frames->listenOnce([&](const QByteArray& f) { message1 = f; }, nullptr);
        EXPECT_TRUE(spinUntil([&] { return message1.has_value(); }));
        auto responder = NoiseHandshakeIk::responder(listenerKeys);
        responder.readMessage(*message1);
        pair.server->sendFrame(responder.writeMessage(identity));
        return responder;
    }
};

} // namespace

// Both sides finish the handshake, learn each other's identity and key, and exchange messages.
TEST_F(SyncSessionTest, ConnectAndAccept) {
    auto [client, server] = both();
    EXPECT_EQ(client->peerId(), "dev-b");
    EXPECT_EQ(client->peerName(), "Desk");
    EXPECT_EQ(server->peerId(), "dev-a");
    EXPECT_EQ(server->peerName(), "Laptop");
    EXPECT_EQ(client->remoteStatic(), listenerKeys.publicKey);
    EXPECT_EQ(server->remoteStatic(), dialerKeys.publicKey);

    Inbox serverInbox(*server);
    Inbox clientInbox(*client);
    await(client->send(request("x1")));
    await(server->send(SyncDoneMessage::instance()));
    ASSERT_TRUE(
        spinUntil([&] { return serverInbox.messages.size() == 1 && clientInbox.messages.size() == 1; }));
    EXPECT_EQ(serverInbox.requests(), QStringList{"x1"});
    EXPECT_EQ(clientInbox.messages[0], SyncDoneMessage::instance());
    EXPECT_TRUE(serverInbox.errors.empty());
}

// Message 1 that arrives long before accept() is held and read; the 15-second wait starts only
// when accept() is called. The control stream keeps working beside the session.
TEST_F(SyncSessionTest, FramesHeldBeforeAccept) {
    auto client = connectClient();
    ASSERT_TRUE(spinUntil([&] { return pair.server->frames()->heldCount() == 1; }));
    clock.advance(30s);
    auto server = await(acceptServer());
    auto session = await(std::move(client));
    EXPECT_EQ(session->peerId(), "dev-b");
    EXPECT_EQ(server->peerId(), "dev-a");

    int controls = 0;
    QObject::connect(pair.server.get(), &WsBridge::controlReceived, [&] { ++controls; });
    pair.client->sendControl(Json{{"t", "ping"}});
    ASSERT_TRUE(spinUntil([&] { return controls == 1; }));
}

// A frame that lands right behind message 2, before the initiator's session has started, is
// delivered as the session's first message.
TEST_F(SyncSessionTest, FrameAfterMessage2IsNotLost) {
    auto client = connectClient();
    auto responder = manualResponder(SyncSession::identityPayload("dev-b", "Desk"));
    const std::string text = request("early")->encode();
    pair.server->sendFrame(responder.result().encryptFrame(QByteArray::fromStdString(text)));
    auto session = await(std::move(client));
    Inbox inbox(*session);
    ASSERT_TRUE(spinUntil([&] { return inbox.messages.size() == 1; }));
    EXPECT_EQ(inbox.requests(), QStringList{"early"});
}

// Three sends without waiting leave in call order; the failing middle one does not stop the third,
// and the nonce it never used keeps the third decryptable.
TEST_F(SyncSessionTest, SendsKeepOrderPastAFailure) {
    auto [client, server] = both();
    Inbox inbox(*server);
    auto first = client->send(request("1"));
    auto second = client->send(std::make_shared<UnencodableMessage>());
    auto third = client->send(request("3"));
    EXPECT_NO_THROW(await(std::move(first)));
    EXPECT_EQ(errorOf(std::move(second)), "cannot encode");
    EXPECT_NO_THROW(await(std::move(third)));
    ASSERT_TRUE(spinUntil([&] { return inbox.messages.size() == 2; }));
    EXPECT_EQ(inbox.requests(), (QStringList{"1", "3"}));
    EXPECT_TRUE(inbox.errors.empty());
}

// A burst of large messages arrives whole and in order.
TEST_F(SyncSessionTest, BurstOfFrames) {
    auto [client, server] = both();
    Inbox inbox(*server);
    for (int i = 0; i < 200; ++i) {
        client->send(std::make_shared<BlobChunkMessage>("r", i, QByteArray(48 * 1024, char(i))));
    }
    ASSERT_TRUE(spinUntil([&] { return inbox.messages.size() == 200; }));
    for (int i = 0; i < 200; ++i) {
        auto chunk = std::dynamic_pointer_cast<const BlobChunkMessage>(inbox.messages[std::size_t(i)]);
        ASSERT_TRUE(chunk);
        EXPECT_EQ(chunk->seq, i);
        EXPECT_EQ(chunk->bytes, QByteArray(48 * 1024, char(i)));
    }
}

// After close: sends fail with "session closed" and write nothing, both message streams end.
TEST_F(SyncSessionTest, CloseEndsBothSides) {
    auto [client, server] = both();
    Inbox clientInbox(*client);
    Inbox serverInbox(*server);
    await(client->close());
    EXPECT_TRUE(client->isClosed());
    EXPECT_EQ(clientInbox.ended, 1);
    EXPECT_EQ(errorOf(client->send(request("late"))), "session closed");
    ASSERT_TRUE(spinUntil([&] { return serverInbox.ended == 1; }));
    EXPECT_TRUE(serverInbox.messages.empty());
    await(client->close());
    EXPECT_EQ(clientInbox.ended, 1);
}

// Frames that fail to decrypt or decode become error events; the session stays open and goes on.
TEST_F(SyncSessionTest, BadFramesBecomeErrorEvents) {
    auto client = connectClient();
    auto responder = manualResponder(SyncSession::identityPayload("dev-b", "Desk"));
    auto session = await(std::move(client));
    Inbox inbox(*session);
    NoiseTransport& peer = responder.result();
    auto sendPlain = [&](const QByteArray& plain) { pair.server->sendFrame(peer.encryptFrame(plain)); };

    pair.server->sendFrame(QByteArray(40, 'x'));    // forged: the counter stays put
    pair.server->sendFrame("short");                // shorter than a tag
    sendPlain("[1,2]");                             // JSON, but no object
    sendPlain("{\"t\":\"nope\"}");                  // no such message
    sendPlain("{\"t\":\"request\",\"ids\":\"x\"}"); // wrong member type
    sendPlain("\xff\xfe{}");                        // not UTF-8
    sendPlain(QByteArray::fromStdString(request("ok")->encode()));
    QByteArray tampered = peer.encryptFrame(QByteArray::fromStdString(request("lost")->encode()));
    tampered[3] = char(tampered[3] ^ 1);
    pair.server->sendFrame(tampered);                                 // uses up the peer's nonce...
    sendPlain(QByteArray::fromStdString(request("after")->encode())); // ...so this one fails too
    ASSERT_TRUE(spinUntil([&] { return inbox.errors.size() + inbox.messages.size() == 9; }));
    EXPECT_EQ(inbox.requests(), QStringList{"ok"});
    ASSERT_EQ(inbox.errors.size(), 8u);
    EXPECT_EQ(inbox.errors[0], "frame authentication failed");
    EXPECT_EQ(inbox.errors[1], "ciphertext shorter than MAC tag");
    EXPECT_EQ(inbox.errors[2], "message is not a JSON object");
    EXPECT_EQ(inbox.errors[3], "unknown protocol message type: nope");
    EXPECT_EQ(inbox.errors[7], "frame authentication failed");
    EXPECT_EQ(inbox.errors[6], "frame authentication failed");
    EXPECT_FALSE(session->isClosed());
    EXPECT_FALSE(pair.client->isClosed());
}

// The peer hanging up ends the message stream.
TEST_F(SyncSessionTest, PeerHangUpEndsMessages) {
    auto [client, server] = both();
    Inbox inbox(*client);
    await(pair.server->close());
    ASSERT_TRUE(spinUntil([&] { return inbox.ended == 1; }));
}

// The initiator waits 60 seconds for message 2, the responder 15 seconds for message 1.
TEST_F(SyncSessionTest, HandshakeWaits) {
    struct Case {
        const char* name;
        bool initiator;
        std::chrono::milliseconds limit;
    };
    for (const Case& c : {Case{"initiator", true, 60s}, Case{"responder", false, 15s}}) {
        SCOPED_TRACE(c.name);
        auto fresh = loopback.connect();
        auto task = c.initiator
                        ? SyncSession::connect(std::make_unique<BridgeFrameChannel>(fresh.client.get()), "a",
                                               "A", dialerKeys, listenerKeys.publicKey, clock)
                        : SyncSession::accept(std::make_unique<BridgeFrameChannel>(fresh.server.get()), "b",
                                              "B", listenerKeys, clock);
        clock.advance(c.limit - 1ms);
        test::drainPostedEvents();
        EXPECT_FALSE(task.isReady());
        clock.advance(1ms);
        EXPECT_EQ(errorOf(std::move(task)), "handshake timeout");
    }
}

// A connection that closes during the handshake fails it at once instead of waiting out the timer.
TEST_F(SyncSessionTest, HandshakeEndsWithTheConnection) {
    auto task = acceptServer();
    await(pair.client->close());
    EXPECT_EQ(errorOf(std::move(task)), "connection closed");
}

// The responder refuses an initiator of another protocol version and sends no message 2.
TEST_F(SyncSessionTest, ResponderRefusesBadIdentity) {
    auto frames = pair.client->frames();
    auto initiator = NoiseHandshakeIk::initiator(dialerKeys, listenerKeys.publicKey);
    pair.client->sendFrame(initiator.writeMessage(R"({"v":2,"id":"a","nm":"A"})"));
    EXPECT_EQ(errorOf(acceptServer()), "protocol version mismatch: 2");
    // Frames arrive in order: a marker sent now comes after any message 2 the responder sent.
    pair.server->sendFrame("marker");
    ASSERT_TRUE(spinUntil([&] { return frames->heldCount() > 0; }));
    EXPECT_EQ(frames->heldCount(), 1u);
}

// The initiator refuses a responder whose identity is malformed.
TEST_F(SyncSessionTest, InitiatorRefusesBadIdentity) {
    auto client = connectClient();
    manualResponder(R"({"v":1,"id":"","nm":"B"})");
    EXPECT_EQ(errorOf(std::move(client)), "bad identity payload");
}

// The identity payload's exact form, and what parsing accepts.
TEST(SyncSessionIdentityTest, PayloadAndParsing) {
    EXPECT_EQ(SyncSession::identityPayload("dev-1", "Büro"),
              QByteArray(R"({"v":1,"id":"dev-1","nm":"Büro"})"));
    EXPECT_EQ(SyncSession::parseIdentity(R"({"v":1,"id":"d","nm":""})"),
              std::make_pair(QString("d"), QString()));
    EXPECT_EQ(SyncSession::parseIdentity(R"({"nm":"N","x":0,"id":"d","v":1})").second, "N");

    const std::pair<const char*, const char*> noise[] = {
        {R"({"v":2,"id":"d","nm":""})", "protocol version mismatch: 2"},
        {R"({"id":"d","nm":""})", "protocol version mismatch: null"},
        {R"({"v":"1","id":"d","nm":""})", "protocol version mismatch: 1"},
        {R"({"v":1,"id":"","nm":""})", "bad identity payload"},
        {R"({"v":1,"nm":""})", "bad identity payload"},
        {R"({"v":1,"id":"d"})", "bad identity payload"},
        {R"({"v":1,"id":"d","nm":null})", "bad identity payload"},
        {R"({"v":1,"id":5,"nm":""})", "bad identity payload"},
    };
    for (const auto& [payload, message] : noise) {
        SCOPED_TRACE(payload);
        try {
            SyncSession::parseIdentity(payload);
            ADD_FAILURE() << "accepted";
        } catch (const NoiseException& e) {
            EXPECT_STREQ(e.what(), message);
        }
    }
    for (const char* payload : {"[1]", "", "nope", "\"s\"", "{\"v\":1,\"id\":\"\xff\",\"nm\":\"\"}"}) {
        SCOPED_TRACE(payload);
        EXPECT_THROW(SyncSession::parseIdentity(payload), FormatError);
    }
}
