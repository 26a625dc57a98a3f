#include "SyncEngines.h"
#include "support/Await.h"
#include "support/RunningProgram.h"

#include <gtest/gtest.h>

using namespace brindle;
using namespace brindle::test;

// The real program listens for peers from its start and, when it quits on SIGTERM, closes every
// link with a close frame at once, so a peer does not wait for the silence limit to notice.
TEST(ProgramSyncTest, ListensAndClosesLinksWhenItQuits) {
    TempDir dir;
    const quint16 port = freePort();
    RunningProgram::Options options;
    options.capture = false;
    options.environment << QStringLiteral("KESTREL_SYNC_PORT=%1").arg(port);
    RunningProgram program(dir.file(QStringLiteral("data")), options);

    std::unique_ptr<ScriptedPeer> peer;
    ASSERT_TRUE(spinUntil([&] {
        try {
            peer = std::make_unique<ScriptedPeer>(port); // the key pair loads after start-up
        } catch (const std::exception&) {
        }
        return peer != nullptr;
    })) << program.log().toStdString();
    peer->send(peer->hello());
    ASSERT_TRUE(peer->waitFor("hello"));
    EXPECT_EQ(peer->received.front()["id"], "e2e-device");

    EXPECT_EQ(program.stop(), 0);
    ASSERT_TRUE(peer->waitClosed());
    EXPECT_EQ(peer->bridge->socket()->closeCode(), QWebSocketProtocol::CloseCodeNormal);
    EXPECT_EQ(program.logCount(QStringLiteral("conn closed: 127.0.0.1 state=pairing reconnect=false")), 1);
}
