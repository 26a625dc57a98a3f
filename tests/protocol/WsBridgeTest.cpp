#include "LoopbackBridges.h"
#include "core/Errors.h"
#include "protocol/DialBridge.h"
#include "support/Await.h"
#include "support/VirtualClock.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <gtest/gtest.h>

using namespace brindle;
using brindle::test::await;
using brindle::test::drainPostedEvents;
using brindle::test::spinUntil;

// Text messages that are JSON objects reach the control stream; other text is ignored and the
// connection stays open. The dialler offered the sync subprotocol.
TEST(WsBridgeTest, ControlStreamTakesOnlyJsonObjects) {
    test::LoopbackBridges loopback;
    auto pair = loopback.connect();
    EXPECT_EQ(pair.server->socket()->subprotocol(), "kestrel");

    QSignalSpy control(pair.server.get(), &WsBridge::controlReceived);
    for (const char* text : {"[1,2]", "not json", "\"a string\"", "42", "{\"t\":", ""}) {
        pair.client->socket()->sendTextMessage(QString::fromUtf8(text));
    }
    pair.client->sendControl(Json{{"t", "hello"}, {"pub", "ab"}});
    // Messages arrive in order, so the second object marks that everything sent before it was handled.
    pair.client->sendControl(Json{{"t", "marker"}});
    ASSERT_TRUE(spinUntil([&] { return control.count() == 2; }));
    EXPECT_EQ(control.at(0).at(0).value<Json>().dump(), R"({"t":"hello","pub":"ab"})");
    EXPECT_FALSE(pair.server->isClosed());
    EXPECT_FALSE(pair.client->isClosed());
}

// Binary messages are held until someone listens, then arrive in order, a burst included.
TEST(WsBridgeTest, FramesAreHeldUntilListenedTo) {
    test::LoopbackBridges loopback;
    auto pair = loopback.connect();
    for (int i = 0; i < 300; ++i) {
        pair.client->sendFrame(QByteArray::number(i));
    }
    auto frames = pair.server->frames();
    ASSERT_TRUE(spinUntil([&] { return frames->heldCount() == 300; }));
    std::vector<QByteArray> seen;
    auto sub = frames->listen([&](const QByteArray& f) { seen.push_back(f); }, nullptr);
    pair.client->sendFrame("live");
    ASSERT_TRUE(spinUntil([&] { return seen.size() == 301; }));
    for (int i = 0; i < 300; ++i) {
        EXPECT_EQ(seen[std::size_t(i)], QByteArray::number(i));
    }
    EXPECT_EQ(seen.back(), "live");
}

// A message over the size cap closes the connection on the receiving side instead of being kept.
TEST(WsBridgeTest, OversizedMessageClosesTheConnection) {
    for (bool binary : {true, false}) {
        SCOPED_TRACE(binary ? "binary" : "text");
        test::LoopbackBridges loopback;
        WsBridgeOptions small;
        small.maxMessageBytes = 4096;
        auto pair = loopback.connect({}, small);
        auto frames = pair.server->frames();
        int ended = 0;
        std::vector<QByteArray> seen;
        auto sub = frames->listen([&](const QByteArray& f) { seen.push_back(f); }, [&] { ++ended; });
        QSignalSpy control(pair.server.get(), &WsBridge::controlReceived);

        pair.client->sendFrame(QByteArray(4096, 'a')); // exactly at the cap: fine
        ASSERT_TRUE(spinUntil([&] { return seen.size() == 1; }));
        if (binary) {
            pair.client->sendFrame(QByteArray(4097, 'b'));
        } else {
            pair.client->sendControl(Json{{"t", std::string(5000, 'x')}});
        }
        ASSERT_TRUE(spinUntil([&] { return pair.server->isClosed() && pair.client->isClosed(); }));
        EXPECT_EQ(ended, 1);
        EXPECT_EQ(seen.size(), 1u);
        EXPECT_EQ(control.count(), 0);
        EXPECT_THROW(pair.server->sendFrame("x"), Error);
    }
}

// close() ends both streams on both sides; sending afterwards fails with "connection closed".
TEST(WsBridgeTest, CloseEndsBothSides) {
    test::LoopbackBridges loopback;
    auto pair = loopback.connect();
    QSignalSpy serverClosed(pair.server.get(), &WsBridge::closed);
    int framesEnded = 0;
    auto sub = pair.server->frames()->listen(nullptr, [&] { ++framesEnded; });
    await(pair.client->close());
    EXPECT_TRUE(pair.client->isClosed());
    ASSERT_TRUE(spinUntil([&] { return serverClosed.count() == 1; }));
    EXPECT_EQ(framesEnded, 1);
    try {
        pair.client->sendControl(Json::object());
        ADD_FAILURE() << "sent on a closed bridge";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "connection closed");
    }
    await(pair.client->close()); // twice is harmless
}

// Dialling a port where nobody listens fails, and no bridge is made.
TEST(WsBridgeTest, DialRefused) {
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    EXPECT_THROW(await(dialBridge(QStringLiteral("127.0.0.1"), port)), Error);
}

// A host that takes the TCP connection but never answers the WebSocket upgrade fails after
// exactly 8 seconds of (virtual) time.
TEST(WsBridgeTest, DialTimesOutAfterEightSeconds) {
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    test::VirtualClock clock;
    WsBridgeOptions options;
    options.clock = &clock;
    auto dial = dialBridge(QStringLiteral("127.0.0.1"), silent.serverPort(), options);
    ASSERT_TRUE(spinUntil([&] { return silent.hasPendingConnections(); }));
    clock.advance(std::chrono::milliseconds(7999));
    drainPostedEvents();
    EXPECT_FALSE(dial.isReady());
    clock.advance(std::chrono::milliseconds(1));
    try {
        await(std::move(dial));
        ADD_FAILURE() << "dial succeeded";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "connection timed out");
    }
}
