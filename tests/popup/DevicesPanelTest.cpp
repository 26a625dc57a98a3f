#include "PopupFixture.h"
#include "protocol/NoiseKeys.h"
#include "support/Await.h"
#include "sync/EngineHistory.h"
#include "sync/FakeDnsSd.h"
#include "sync/FakeKeyStore.h"
#include "sync/SyncServiceProbe.h"

#include <QTcpServer>
#include <QWebSocket>
#include <QWebSocketServer>

using namespace brindle;
using namespace std::chrono_literals;

namespace {

// A loopback port that nothing listens on right now.
quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// The devices page of the popup over a real sync engine on loopback, with a DNS-SD facility the
// test feeds by hand (none at all when `withDiscovery` is false). The panel dials dialPort(),
// where nothing listens unless the test listens there.
class DevicesPanel : public test::PopupTest {
protected:
    explicit DevicesPanel(bool withDiscovery = true, quint16 serverPort = 0)
        : test::PopupTest([this, withDiscovery, serverPort](Registry::Inputs& inputs) {
              inputs.keyStoreFactory = [](const QString&, Clock&) {
                  return std::make_unique<test::FakeKeyStore>();
              };
              inputs.sync.server.address = QHostAddress::LocalHost;
              inputs.sync.server.port = serverPort;
              inputs.sync.peerPort = freePort();
              if (withDiscovery) {
                  inputs.dnsSdFactory = [this](Clock&) {
                      auto dnsSd = std::make_unique<test::FakeDnsSd>();
                      fakeDnsSd = dnsSd.get();
                      return dnsSd;
                  };
              }
          }) {}

    // Opens the devices page and waits until the engine is there.
    void openPage() {
        showPopup();
        click(item(QStringLiteral("devicesButton")));
        ASSERT_TRUE(test::spinUntil([&] { return item(QStringLiteral("devicesPanel")) != nullptr; }, 10s))
            << "the engine did not come up";
    }

    // The text of the visible item named `objectName`, or of its first visible descendant so
    // named under `within`.
    QString textOf(const QString& objectName) const {
        QQuickItem* found = item(objectName);
        return found ? found->property("text").toString() : QString();
    }

    // Whether a visible item shows exactly `text`.
    bool shows(const QString& text) const { return showsIn(window()->contentItem(), text); }

    static bool showsIn(QQuickItem* root, const QString& text) {
        if (!root->isVisible()) {
            return false;
        }
        if (root->property("text").toString() == text) {
            return true;
        }
        const auto children = root->childItems();
        return std::any_of(children.begin(), children.end(),
                           [&](QQuickItem* child) { return showsIn(child, text); });
    }

    void deliverResolved(const QString& id, const QString& name, QStringList addresses, quint16 port) {
        ASSERT_NE(fakeDnsSd, nullptr) << "discovery was not created";
        fakeDnsSd->deliver(
            {DnsSdEvent::Kind::resolved, name, port, std::move(addresses), {{QStringLiteral("id"), id}}});
    }

    quint16 dialPort() const { return registry.syncOptions().peerPort; }
    test::FakeDnsSd* fakeDnsSd = nullptr;
};

class DevicesPanelWithoutDiscovery : public DevicesPanel {
protected:
    DevicesPanelWithoutDiscovery() : DevicesPanel(false) {}
};

// A port another listener holds, so the engine's own listener cannot start.
class DevicesPanelWithoutListener : public DevicesPanel {
protected:
    DevicesPanelWithoutListener() : DevicesPanel(true, takenPort()) {}

    static quint16 takenPort() {
        static QTcpServer holder;
        if (!holder.isListening()) {
            holder.listen(QHostAddress::LocalHost, 0);
        }
        return holder.serverPort();
    }
};

// Another device's sync engine in this process, on loopback; it hands out the phone installer
// it finds in its data directory.
struct OtherDevice {
    OtherDevice()
        : paired(dir.path()), history(SystemClock::instance(), dir, QStringLiteral("other-device")),
          service(
              DeviceIdentity{QStringLiteral("other-device"), QStringLiteral("Pocket"), NoiseKeys::generate()},
              paired, history.content(), dir.file(QStringLiteral("kestrel_settings.json")), options(dir)) {
        service.start();
    }
    ~OtherDevice() { test::await(service.stop()); }

    static SyncServiceOptions options(const test::TempDir& dir) {
        SyncServiceOptions options;
        options.server.address = QHostAddress::LocalHost;
        options.server.port = 0;
        options.peerPort = freePort();
        options.installerDir = dir.path();
        return options;
    }

    test::TempDir dir;
    PairedStore paired;
    test::EngineHistory history;
    SyncService service;
};

} // namespace

// The page shows this device with its ID, key and listener port, the empty sections' hints,
// and the devices discovery lists: this device marked as such, another with a known address and
// one whose address is unknown, whose Connect button is disabled.
TEST_F(DevicesPanel, ShowsThisDeviceAndWhatDiscoveryFound) {
    ASSERT_NO_FATAL_FAILURE(openPage());
    SyncService* sync = test::await(registry.syncService());
    EXPECT_EQ(textOf(QStringLiteral("selfTitle")), QStringLiteral("This device：") + registry.deviceName());
    EXPECT_EQ(textOf(QStringLiteral("selfDetails")), QStringLiteral("ID popup-test · Pubkey %1… · Port %2")
                                                         .arg(sync->identity().pubHex().left(8))
                                                         .arg(sync->serverPort()));
    EXPECT_TRUE(shows(QStringLiteral("No connections. Devices on the same LAN are auto-discovered.")));
    EXPECT_TRUE(shows(QStringLiteral("No paired devices yet. Tap an entry to reconnect.")));
    EXPECT_TRUE(shows(QStringLiteral("Scanning _brindle._tcp …")));

    deliverResolved(QStringLiteral("popup-test"), QStringLiteral("Study Desk"), {QStringLiteral("10.0.0.5")},
                    49200);
    deliverResolved(QStringLiteral("laptop"), QStringLiteral("Laptop"), {QStringLiteral("10.0.0.7")}, 49200);
    deliverResolved(QStringLiteral("phone"), QStringLiteral("Phone"), {}, 49200);
    ASSERT_TRUE(test::spinUntil([&] { return item(QStringLiteral("discovered-phone")) != nullptr; }));
    EXPECT_TRUE(shows(QStringLiteral("Study Desk (this device)")));
    EXPECT_TRUE(shows(QStringLiteral("Laptop (10.0.0.7)")));
    EXPECT_TRUE(shows(QStringLiteral("Phone (Unknown address)")));
    EXPECT_FALSE(shows(QStringLiteral("Scanning _brindle._tcp …")));

    const auto connectOf = [&](const QString& card) -> QQuickItem* {
        QQuickItem* root = item(card);
        return root ? root->findChild<QQuickItem*>(QStringLiteral("connectButton")) : nullptr;
    };
    ASSERT_NE(connectOf(QStringLiteral("discovered-laptop")), nullptr);
    EXPECT_TRUE(connectOf(QStringLiteral("discovered-laptop"))->isEnabled());
    ASSERT_NE(connectOf(QStringLiteral("discovered-phone")), nullptr);
    EXPECT_FALSE(connectOf(QStringLiteral("discovered-phone"))->isEnabled());
    EXPECT_FALSE(connectOf(QStringLiteral("discovered-popup-test"))->isVisible());
}

// The manual dial as the user types: blank text is refused without dialling, an address where
// nothing listens reports why and keeps the text, and an address that answers clears the box
// and reports progress.
TEST_F(DevicesPanel, ManualDialReportsUnderTheBox) {
    ASSERT_NO_FATAL_FAILURE(openPage());
    QWebSocketServer listener(QStringLiteral("peer"), QWebSocketServer::NonSecureMode);
    const struct {
        const char* name;
        const char* typed;
        bool listening;
        QString status;
        const char* boxAfter;
    } cases[] = {
        {"blank", "   ", false, QStringLiteral("Enter peer IP or hostname"), "   "},
        {"nothing listens", "127.0.0.1", false,
         QStringLiteral(
             "Connection failed: Can't reach 127.0.0.1:%1 (Connection refused) — check the peer is on and "
             "on the same network")
             .arg(dialPort()),
         "127.0.0.1"},
        {"a peer answers", "127.0.0.1", true,
         QStringLiteral("Connecting to 127.0.0.1, waiting for response…"), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.listening) {
            ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, dialPort()));
        }
        QQuickItem* box = item(QStringLiteral("dialField"));
        ASSERT_NE(box, nullptr);
        box->setProperty("text", QString());
        click(box);
        type(QString::fromLatin1(c.typed));
        click(item(QStringLiteral("dialButton")));
        ASSERT_TRUE(test::spinUntil([&] { return textOf(QStringLiteral("dialStatus")) == c.status; }, 10s))
            << "status: " << textOf(QStringLiteral("dialStatus")).toStdString();
        EXPECT_EQ(box->property("text").toString(), QString::fromLatin1(c.boxAfter));
        EXPECT_EQ(listener.hasPendingConnections(), c.listening);
    }
}

// Connect on a discovered device dials its address and port: the connection is listed at once,
// as "Device" until the peer says who it is. Where nothing listens, a notice says why.
TEST_F(DevicesPanel, ConnectDialsTheDiscoveredDevice) {
    ASSERT_NO_FATAL_FAILURE(openPage());
    QWebSocketServer listener(QStringLiteral("peer"), QWebSocketServer::NonSecureMode);
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
    const quint16 closedPort = freePort();
    deliverResolved(QStringLiteral("laptop"), QStringLiteral("Laptop"), {QStringLiteral("127.0.0.1")},
                    listener.serverPort());
    // Another address: a dial to one that is already being connected is not repeated.
    deliverResolved(QStringLiteral("tablet"), QStringLiteral("Tablet"), {QStringLiteral("127.0.0.2")},
                    closedPort);
    ASSERT_TRUE(test::spinUntil([&] { return item(QStringLiteral("discovered-tablet")) != nullptr; }));

    click(item(QStringLiteral("discovered-laptop"))->findChild<QQuickItem*>(QStringLiteral("connectButton")));
    ASSERT_TRUE(test::spinUntil([&] { return listener.hasPendingConnections(); }, 10s)) << "nothing dialled";
    std::unique_ptr<QWebSocket> accepted(listener.nextPendingConnection());
    EXPECT_TRUE(test::spinUntil([&] { return shows(QStringLiteral("Device (127.0.0.1) · Connecting")); }));

    click(item(QStringLiteral("discovered-tablet"))->findChild<QQuickItem*>(QStringLiteral("connectButton")));
    const QString notice =
        QStringLiteral("Connection failed: Can't reach 127.0.0.2:%1 (Connection refused) — check the peer is "
                       "on and on the same network")
            .arg(closedPort);
    EXPECT_TRUE(test::spinUntil([&] { return shows(notice); }, 10s));
}

// Without discovery the page says so and offers neither discovered devices nor the dial box.
TEST_F(DevicesPanelWithoutDiscovery, SaysDiscoveryIsNotRunning) {
    ASSERT_NO_FATAL_FAILURE(openPage());
    EXPECT_TRUE(shows(QStringLiteral("Discovery service is not running.")));
    EXPECT_EQ(item(QStringLiteral("dialField")), nullptr);
    EXPECT_FALSE(shows(QStringLiteral("Scanning _brindle._tcp …")));
}

// With the listener not running, the port is followed directly by "(Not running)".
TEST_F(DevicesPanelWithoutListener, SelfCardSaysTheListenerIsNotRunning) {
    ASSERT_NO_FATAL_FAILURE(openPage());
    EXPECT_TRUE(textOf(QStringLiteral("selfDetails"))
                    .endsWith(QStringLiteral(" · Port %1(Not running)").arg(takenPort())))
        << textOf(QStringLiteral("selfDetails")).toStdString();
}

// A device that dials in shows as a pairing request with the code both sides compute; Reject
// removes the request and ends the connection.
TEST_F(DevicesPanel, PairingRequestShowsTheCodeAndRejectEndsIt) {
    ASSERT_NO_FATAL_FAILURE(openPage());
    SyncService* sync = test::await(registry.syncService());
    OtherDevice other;
    ASSERT_EQ(test::await(other.service.dial(QStringLiteral("127.0.0.1"), sync->serverPort())), std::nullopt);
    ASSERT_TRUE(test::spinUntil([&] { return item(QStringLiteral("pairingCode")) != nullptr; }, 10s));
    ASSERT_TRUE(test::spinUntil([&] { return !other.service.pairingRequests().isEmpty(); }));
    EXPECT_EQ(textOf(QStringLiteral("pairingCode")), other.service.pairingRequests().first().code);
    EXPECT_TRUE(shows(QStringLiteral("\"Pocket\" requests pairing (other-device)")));
    EXPECT_TRUE(shows(QStringLiteral("Verify the 6-digit code matches the other device")));
    EXPECT_TRUE(shows(QStringLiteral("Pocket (127.0.0.1) · Awaiting confirmation")));

    click(item(QStringLiteral("rejectButton")));
    EXPECT_TRUE(test::spinUntil([&] { return item(QStringLiteral("pairingCode")) == nullptr; }));
    EXPECT_TRUE(test::spinUntil([&] {
        return shows(QStringLiteral("No connections. Devices on the same LAN are auto-discovered."));
    }));
    EXPECT_TRUE(sync->pairingRequests().isEmpty());
}

// A paired device without a connection reads as disconnected; tapping it tries it again at
// once, and its delete button unpairs it.
TEST_F(DevicesPanel, PairedDeviceReconnectsOnTapAndUnpairs) {
    registry.pairedStore().upsert(PairedDevice{QStringLiteral("laptop"), QStringLiteral("Laptop"),
                                               QString::fromLatin1(NoiseKeys::generate().publicKey.toHex()),
                                               1, std::nullopt, QStringLiteral("127.0.0.3")});
    ASSERT_NO_FATAL_FAILURE(openPage());
    ASSERT_TRUE(test::spinUntil([&] { return item(QStringLiteral("paired-laptop")) != nullptr; }));
    EXPECT_TRUE(shows(QStringLiteral("Laptop · 127.0.0.3")));
    EXPECT_EQ(textOf(QStringLiteral("pairedState")), QStringLiteral("Disconnected · tap to reconnect"));

    ASSERT_TRUE(test::spinUntil([&] { return log.count(QStringLiteral("dial 127.0.0.3:")) == 1; }))
        << "the start-up reconnect did not finish";
    click(item(QStringLiteral("reconnectArea")));
    EXPECT_TRUE(test::spinUntil([&] { return log.count(QStringLiteral("dial 127.0.0.3:")) == 2; }))
        << "tapping did not dial again";

    click(item(QStringLiteral("unpairButton")));
    EXPECT_TRUE(test::spinUntil(
        [&] { return shows(QStringLiteral("No paired devices yet. Tap an entry to reconnect.")); }));
    EXPECT_FALSE(registry.pairedStore().byDeviceId(QStringLiteral("laptop")));
}

// Once a verified phone installer has come from a paired device, its card offers it, and the
// button hands the file to the system's handler.
TEST_F(DevicesPanel, AReceivedInstallerIsOfferedOnThePairedCard) {
    OtherDevice other;
    registry.pairedStore().upsert(PairedDevice{QStringLiteral("other-device"), QStringLiteral("Pocket"),
                                               other.service.identity().pubHex(), 1, std::nullopt,
                                               QStringLiteral("127.0.0.1")});
    ASSERT_NO_FATAL_FAILURE(openPage());
    SyncService* sync = test::await(registry.syncService());
    other.paired.upsert(PairedDevice{registry.deviceId(), QStringLiteral("Desk"), sync->identity().pubHex(),
                                     1, std::nullopt, QStringLiteral("127.0.0.1")});
    ASSERT_TRUE(test::spinUntil([&] { return item(QStringLiteral("paired-other-device")) != nullptr; }));
    EXPECT_EQ(item(QStringLiteral("installUpdateButton")), nullptr);

    QFile installer(other.dir.file(QStringLiteral("brindle.apk")));
    ASSERT_TRUE(installer.open(QIODevice::WriteOnly));
    installer.write(QByteArray(100'000, 'a'));
    installer.close();
    ASSERT_EQ(test::await(other.service.dial(QStringLiteral("127.0.0.1"), sync->serverPort())), std::nullopt);
    ASSERT_TRUE(
        test::spinUntil([&] { return textOf(QStringLiteral("pairedState")).startsWith("Connected"); }));
    SyncServiceProbe::conns(*sync).front()->bridge->sendControl(Json{{"t", "request-apk"}});
    ASSERT_TRUE(test::spinUntil([&] { return item(QStringLiteral("installUpdateButton")) != nullptr; }));
    EXPECT_EQ(textOf(QStringLiteral("installUpdateButton")),
              QStringLiteral("Update downloaded — tap to install"));

    click(item(QStringLiteral("installUpdateButton")));
    EXPECT_EQ(opened,
              QList<QUrl>{QUrl::fromLocalFile(dir.file(QStringLiteral("update/brindle-update.apk")))});
}
