#include "SyncEngines.h"
#include "support/Await.h"
#include "support/TestPaths.h"

#include <QProcess>
#include <gtest/gtest.h>

using namespace brindle;
using namespace brindle::test;

namespace {

// One answer line of the script; fails the test on an error line or silence.
QString nextLine(QProcess& script) {
    const bool ready =
        spinUntil([&] { return script.canReadLine() || script.state() == QProcess::NotRunning; });
    const QString line = QString::fromUtf8(script.readLine()).trimmed();
    EXPECT_TRUE(ready && !line.isEmpty() && !line.startsWith(QStringLiteral("error")))
        << "pairing_peer.py: " << line.toStdString();
    return line;
}

} // namespace

// A device built on another Noise implementation and another WebSocket client pairs with a
// listening engine as an unknown device: both compute the same code, the handshake completes and
// the engine syncs the link, trusts the key it proved and answers its ping.
TEST(NoisePeerPairingTest, IndependentPeerPairsWithAListeningEngine) {
    LogCapture log;
    VirtualClock clock;
    Engine engine(clock, QStringLiteral("engine"));
    engine.service.start();

    QProcess script;
    script.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    script.start(
        QStringLiteral("/usr/bin/python3"),
        {test::testsDir() + QStringLiteral("/sync/pairing_peer.py"), QString::number(engine.port())});
    ASSERT_TRUE(script.waitForStarted(10'000)) << "cannot start /usr/bin/python3";

    const QString code = nextLine(script);
    ASSERT_TRUE(spinUntil([&] { return engine.service.pairingRequests().size() == 1; }));
    const PairingRequest request = engine.service.pairingRequests().first();
    EXPECT_EQ(code, QStringLiteral("code ") + request.code);
    EXPECT_EQ(request.peerId, QStringLiteral("py-peer"));

    engine.service.confirmPairing(request.connKey);
    script.write("confirm\n");
    const QString identity = nextLine(script);
    EXPECT_EQ(identity, QStringLiteral(R"(peer {"v":1,"id":"engine","nm":"Name of engine"})"));
    ASSERT_TRUE(spinUntil([&] { return engine.in(PeerState::synced).size() == 1; }))
        << log.lines().join(u'\n').toStdString();
    EXPECT_EQ(engine.in(PeerState::synced).first().peerName, QStringLiteral("Python peer"));
    ASSERT_TRUE(engine.paired.byDeviceId(QStringLiteral("py-peer")));
    EXPECT_EQ(nextLine(script), QStringLiteral("pong"));
    script.write("done\n");
    EXPECT_TRUE(script.waitForFinished(10'000));
    EXPECT_EQ(script.exitCode(), 0);
}
