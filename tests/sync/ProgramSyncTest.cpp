#include "SyncEngines.h"
#include "support/Await.h"
#include "support/RunningProgram.h"
#include "sync/DeviceIdentity.h"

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

// A device is paired from a terminal: `brindle devices` shows its request with the code the
// device shows too, `brindle pair confirm` with that code (and the device's own confirmation)
// links them, and the device is then listed as connected and paired. Another device's request
// is turned down by its code.
TEST(ProgramSyncTest, PairsFromTheTerminal) {
    TempDir dir;
    const quint16 port = freePort();
    RunningProgram::Options options;
    options.capture = false;
    options.environment << QStringLiteral("KESTREL_SYNC_PORT=%1").arg(port);
    RunningProgram program(dir.file(QStringLiteral("data")), options);
    VirtualClock clock;
    const auto devicesOf = [&program] {
        const ToolResult result = program.command({QStringLiteral("devices"), QStringLiteral("--json")});
        EXPECT_EQ(result.exitCode, 0) << result.errors.toStdString();
        return parseJson(result.output.toStdString());
    };
    // Dials until the program listens (its key pair loads after start-up) and shows the request.
    const auto requestFrom = [&](Engine& device) {
        EXPECT_TRUE(
            spinUntil([&] { return !await(device.service.dial(QStringLiteral("127.0.0.1"), port)); }));
        Json devices;
        EXPECT_TRUE(spinUntil([&] {
            devices = devicesOf();
            return devices.at("pairingRequests").size() == 1;
        }));
        const Json request = devices.at("pairingRequests").at(0);
        EXPECT_EQ(request.at("peerId"), device.id.toStdString());
        return fromStd(request.at("code").get<std::string>());
    };

    Engine device(clock, QStringLiteral("terminal-peer"));
    const QString code = requestFrom(device);
    ASSERT_TRUE(spinUntil([&] { return device.service.pairingRequests().size() == 1; }));
    EXPECT_EQ(device.service.pairingRequests().front().code, code) << "the two sides show different codes";
    device.service.confirmPairing(device.service.pairingRequests().front().connKey);
    EXPECT_EQ(program.command({QStringLiteral("pair"), QStringLiteral("confirm"), code}).exitCode, 0);
    ASSERT_TRUE(spinUntil([&] { return device.in(PeerState::synced).size() == 1; }));

    const Json devices = devicesOf();
    EXPECT_EQ(devices.at("pairingRequests"), Json::array());
    ASSERT_EQ(devices.at("connections").size(), 1u);
    EXPECT_EQ(devices.at("connections").at(0).at("state"), "synced");
    ASSERT_EQ(devices.at("paired").size(), 1u);
    EXPECT_EQ(devices.at("paired").at(0).at("id"), "terminal-peer");
    EXPECT_EQ(fromStd(devices.at("paired").at(0).at("fingerprint").get<std::string>()),
              keyFingerprint(QString::fromLatin1(device.keys.publicKey.toHex())));
    const QString shown = QString::fromUtf8(program.command({QStringLiteral("devices")}).output);
    EXPECT_TRUE(shown.contains(QStringLiteral("  synced\t")));

    Engine stranger(clock, QStringLiteral("stranger"));
    const QString strangerCode = requestFrom(stranger);
    EXPECT_EQ(program.command({QStringLiteral("pair"), QStringLiteral("reject"), strangerCode}).exitCode, 0);
    EXPECT_TRUE(spinUntil([&] { return devicesOf().at("pairingRequests").empty(); }));
    EXPECT_EQ(devicesOf().at("paired").size(), 1u);
    EXPECT_EQ(program.stop(), 0);
}
