#include "PrivateLan.h"
#include "core/Clock.h"
#include "platform/DnsSd.h"
#include "support/Await.h"
#include "support/TestPaths.h"
#include "sync/DiscoveryService.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace brindle;
using namespace std::chrono_literals;

namespace {

// Discovery over the real Avahi client and daemon, on the test's private network.
class AvahiDiscovery : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(lan.ready());
        dnsSd = createPlatformDnsSd(SystemClock::instance());
        discovery = std::make_unique<DiscoveryService>(*dnsSd, 49200);
    }

    std::optional<DiscoveredDevice> listed(const QString& id) const {
        for (const DiscoveredDevice& device : discovery->discovered()) {
            if (device.id == id) {
                return device;
            }
        }
        return std::nullopt;
    }

    bool waitForListed(const QString& id, const std::optional<QString>& host = std::nullopt) {
        return test::spinUntil(
            [&] {
                const auto device = listed(id);
                return device && (!host || device->host == host);
            },
            20s);
    }

    test::PrivateLan lan;
    std::unique_ptr<DnsSd> dnsSd;
    std::unique_ptr<DiscoveryService> discovery;
};

// Our own announcement comes back through the daemon like any other: with our ID, our name,
// the loopback address and the listener's port.
TEST_F(AvahiDiscovery, FindsItsOwnAnnouncement) {
    discovery->start(QStringLiteral("self-id"), QStringLiteral("Study Desk"));
    ASSERT_TRUE(waitForListed(QStringLiteral("self-id"))) << "our announcement was not found";
    const DiscoveredDevice self = *listed(QStringLiteral("self-id"));
    EXPECT_EQ(self.name, QStringLiteral("Study Desk"));
    EXPECT_EQ(self.host, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(self.port, 49200);
    EXPECT_EQ(discovery->discovered().size(), 1);
}

// When the daemon goes away the list empties; once it is back, the client is made anew and
// announces and finds this device again.
TEST_F(AvahiDiscovery, DaemonRestartClearsTheListAndFindsAgain) {
    discovery->start(QStringLiteral("self-id"), QStringLiteral("Study Desk"));
    ASSERT_TRUE(waitForListed(QStringLiteral("self-id")));

    lan.stopAvahi();
    ASSERT_TRUE(test::spinUntil([&] { return discovery->discovered().isEmpty(); }))
        << "the list kept devices of a daemon that is gone";
    lan.startAvahi();
    EXPECT_TRUE(waitForListed(QStringLiteral("self-id"))) << "nothing found after the daemon came back";
}

// An independent mDNS implementation on a second device, over a link with link-local
// addresses: it finds our announcement, we find its, and its withdrawal removes it from our list.
TEST_F(AvahiDiscovery, AnIndependentPeerFindsUsAndIsFound) {
    discovery->start(QStringLiteral("self-id"), QStringLiteral("Study Desk"));
    auto peer = lan.startPeerDevice(QStringLiteral("/usr/bin/python3 ") + test::testsDir() +
                                    QStringLiteral("/lan/zeroconf_peer.py ") +
                                    QString::fromLatin1(test::PrivateLan::kPeerAddress));
    QByteArray said;
    const bool peerFoundUs = test::spinUntil(
        [&] {
            said += peer->readAllStandardOutput();
            return said.contains(QByteArray("found self-id ") + test::PrivateLan::kOurAddress + " 49200");
        },
        30s);
    EXPECT_TRUE(peerFoundUs) << "the peer said:\n" << said.toStdString();
    ASSERT_TRUE(
        waitForListed(QStringLiteral("zeroconf-peer"), QString::fromLatin1(test::PrivateLan::kPeerAddress)))
        << "the peer was not found; it said:\n"
        << said.toStdString();
    const DiscoveredDevice found = *listed(QStringLiteral("zeroconf-peer"));
    EXPECT_EQ(found.name, QStringLiteral("Pocket Phone"));
    EXPECT_EQ(found.port, 49321);

    peer->write("quit\n");
    EXPECT_TRUE(peer->waitForFinished(10000));
    EXPECT_TRUE(test::spinUntil([&] { return !listed(QStringLiteral("zeroconf-peer")); }, 20s))
        << "the withdrawn peer stayed listed";
    EXPECT_TRUE(listed(QStringLiteral("self-id")));
}

} // namespace
