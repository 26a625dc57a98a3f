#include "PopupFixture.h"
#include "support/Await.h"
#include "sync/FakeDnsSd.h"
#include "sync/FakeKeyStore.h"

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
// test feeds by hand (none at all when `withDiscovery` is false). The panel dials `dialPort`.
class DevicesPanel : public test::PopupTest {
protected:
    explicit DevicesPanel(bool withDiscovery = true)
        : test::PopupTest([this, withDiscovery](Registry::Inputs& inputs) {
              inputs.keyStoreFactory = [](const QString&, Clock&) {
                  return std::make_unique<test::FakeKeyStore>();
              };
              inputs.sync.server.address = QHostAddress::LocalHost;
              inputs.sync.server.port = 0;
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
