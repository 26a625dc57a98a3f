#include "SyncEngines.h"
#include "support/Await.h"

#include <gtest/gtest.h>

using namespace brindle;
using namespace brindle::test;

// The short error texts: the exception class name and anything from " at " on are cut off.
TEST(DialTest, ErrTextKeepsTheMessageOnly) {
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("NoiseException: handshake timeout"), QStringLiteral("handshake timeout")},
        {QStringLiteral("StateError:   session closed  "), QStringLiteral("session closed")},
        {QStringLiteral("SocketException: refused at socket.cpp:10"), QStringLiteral("refused")},
        {QStringLiteral("Connection refused"), QStringLiteral("Connection refused")},
        {QStringLiteral("Not an Error: kept"), QStringLiteral("Not an Error: kept")},
    };
    for (const auto& [textForm, expected] : cases) {
        EXPECT_EQ(SyncService::errText(textForm), expected) << textForm.toStdString();
    }
}

// What a typed address gets back: a prompt for an empty one, a readable reason for one that
// does not answer, and nothing (and no second connection) for one already connected.
TEST(DialTest, DialAnswersWithTextsForTheUser) {
    LogCapture log;
    VirtualClock clock;
    Engine a(clock, QStringLiteral("device-a"));
    Engine b(clock, QStringLiteral("device-b"));
    a.service.start();
    b.service.start();
    EXPECT_EQ(await(a.service.dial(QString(), 49200)), QStringLiteral("Enter peer IP or hostname"));

    const quint16 closed = freePort();
    const std::optional<QString> unreachable = await(a.service.dial(QStringLiteral("127.0.0.1"), closed));
    ASSERT_TRUE(unreachable);
    EXPECT_EQ(*unreachable,
              QStringLiteral("Can't reach 127.0.0.1:%1 (Connection refused) \u2014 check the peer is on "
                             "and on the same network")
                  .arg(closed));
    EXPECT_EQ(log.count(QStringLiteral("dial 127.0.0.1:%1 failed: ").arg(closed)), 1);

    ASSERT_TRUE(a.link(b));
    EXPECT_FALSE(await(a.service.dial(QStringLiteral("127.0.0.1"), b.port())));
    EXPECT_EQ(log.count(QStringLiteral("dial skipped: 127.0.0.1 already synced")), 1);
    EXPECT_EQ(a.service.peers().size(), 1);
}

// The pairing setting is read from its file when valid and left on otherwise.
TEST(DialTest, PairingSettingFile) {
    const std::pair<QByteArray, bool> cases[] = {
        {R"({"allowNewPairing":false,"other":1})", false},
        {R"({"allowNewPairing":"no"})", true},
        {R"([false])", true},
        {"not json", true},
    };
    VirtualClock clock;
    for (const auto& [content, allowed] : cases) {
        Engine engine(clock, QStringLiteral("engine"));
        engine.dir.write(QStringLiteral("kestrel_settings.json"), content);
        engine.service.start();
        EXPECT_EQ(engine.service.allowNewPairing(), allowed) << content.toStdString();
    }
    Engine engine(clock, QStringLiteral("engine"));
    engine.service.setAllowNewPairing(false);
    EXPECT_EQ(engine.dir.read(QStringLiteral("kestrel_settings.json")), R"({"allowNewPairing":false})");
}

// Unpairing forgets the device and closes its link for good; closing a link by hand does not
// redial it either.
TEST(DialTest, UnpairAndClosePeerDoNotReconnect) {
    LogCapture log;
    VirtualClock clock;
    Engine a(clock, QStringLiteral("device-a"));
    Engine b(clock, QStringLiteral("device-b"));
    a.service.start();
    b.service.start();
    ASSERT_TRUE(a.link(b));
    a.service.closePeer(a.service.peers().first().key);
    ASSERT_TRUE(spinUntil([&] { return a.service.peers().isEmpty(); }));
    EXPECT_EQ(log.count(QStringLiteral("state=synced reconnect=false")), 1);

    a.dial(b);
    ASSERT_TRUE(spinUntil([&] { return a.in(PeerState::synced).size() == 1; }));
    await(a.service.unpair(b.id));
    EXPECT_TRUE(a.service.peers().isEmpty());
    EXPECT_FALSE(a.paired.byDeviceId(b.id));
    ASSERT_TRUE(spinUntil([&] { return b.service.peers().isEmpty(); }));
    clock.advance(std::chrono::seconds(5));
    drainPostedEvents();
    EXPECT_EQ(log.count(QStringLiteral("reconnect -> 127.0.0.1")), 1) << "b redials a, a never redials b";
}
