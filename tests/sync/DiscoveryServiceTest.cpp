/*
 * Checks how DiscoveryService turns DNS-SD traffic into a device list and change signals, without
 * touching a network. The fixture joins one service to a FakeDnsSd: a test starts the service,
 * which makes it register and browse through the fake, then pushes events in with deliver() and
 * compares discovered() and the number of changes signals. Events reach the service only through a
 * running browser, so start() has to come before deliver(). The last test covers DiscoveredDevice
 * alone, for equality and hashing.
 */
#include "sync/DiscoveryService.h"

#include "FakeDnsSd.h"

#include <QSet>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace brindle;
using Kind = DnsSdEvent::Kind;

namespace {

using Txt = QMap<QString, QString>;

// The device ID travels in txt under the key id, so a test makes an anonymous service by passing a
// txt without that key.
DnsSdEvent resolved(const QString& name, QStringList addresses, quint16 port, Txt txt) {
    return {Kind::resolved, name, port, std::move(addresses), std::move(txt)};
}

// A lost event has port 0 and no address, so the id key in txt is what ties it to a listed device.
// The name is not enough, as the case of a lost event without an ID shows.
DnsSdEvent lost(const QString& name, Txt txt) {
    return {Kind::lost, name, 0, {}, std::move(txt)};
}

const Txt idA{{QStringLiteral("id"), QStringLiteral("device-a")},
              {QStringLiteral("pv"), QStringLiteral("1")}};
// Has no pv key, unlike idA: the cases that list device-b show that a device is listed without a
// protocol version entry.
const Txt idB{{QStringLiteral("id"), QStringLiteral("device-b")}};

// One expected row of discovered(). A host of nullopt means a device resolved with no address,
// which is not the same as an empty string.
struct Listed {
    const char* id;
    const char* name;
    std::optional<const char*> host;
    quint16 port;
};

class DiscoveryServiceTest : public ::testing::Test {
protected:
    // Compares the whole list in order, so a device in the wrong position fails just as a wrong
    // field does. The size check is an ASSERT because the loop indexes devices by the expected
    // rows; it leaves only this helper, and the calling test goes on.
    void expectListed(const std::vector<Listed>& expected) {
        const QList<DiscoveredDevice> devices = discovery.discovered();
        ASSERT_EQ(devices.size(), qsizetype(expected.size()));
        for (std::size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(devices[qsizetype(i)].id, QString::fromLatin1(expected[i].id));
            EXPECT_EQ(devices[qsizetype(i)].name, QString::fromLatin1(expected[i].name));
            EXPECT_EQ(devices[qsizetype(i)].host, expected[i].host
                                                      ? std::optional(QString::fromLatin1(*expected[i].host))
                                                      : std::nullopt);
            EXPECT_EQ(devices[qsizetype(i)].port, expected[i].port);
        }
    }

    // Declared before discovery so that it is destroyed after it: registrations and browsers keep
    // a reference to the fake, and a browser takes itself off the fake's list when destroyed.
    test::FakeDnsSd dnsSd;
    DiscoveryService discovery{dnsSd, 49200};
};

} // namespace

// Starting announces this device under its name with its ID and the protocol version, on the
// listener's port, and browses for the same service type.
TEST_F(DiscoveryServiceTest, AnnouncesAndBrowses) {
    discovery.start(QStringLiteral("my-id"), QStringLiteral("desk"));
    ASSERT_EQ(dnsSd.announced.size(), 1);
    const DnsSdService& service = dnsSd.announced.first();
    EXPECT_EQ(service.name, QStringLiteral("desk"));
    EXPECT_EQ(service.type, QStringLiteral("_brindle._tcp"));
    EXPECT_EQ(service.port, 49200);
    EXPECT_EQ(service.txt, (Txt{{QStringLiteral("id"), QStringLiteral("my-id")},
                                {QStringLiteral("pv"), QStringLiteral("1")}}));
    // The fake only ever adds to browsedTypes, so this also proves that one start asks for exactly
    // one browser.
    EXPECT_EQ(dnsSd.browsedTypes, QStringList{QStringLiteral("_brindle._tcp")});
}

// Browse events, each case from a fresh start: what the list holds afterwards and how many
// changes were announced.
TEST_F(DiscoveryServiceTest, BrowseEvents) {
    const QStringList here{QStringLiteral("192.168.1.20")};
    // Two addresses, of which the expected row holds the first, 192.168.1.77.
    const QStringList moved{QStringLiteral("192.168.1.77"), QStringLiteral("192.168.1.78")};
    const struct {
        const char* name;
        std::vector<DnsSdEvent> events;
        std::vector<Listed> listed;
        int changes;
    } cases[] = {
        {"resolved with an id is listed",
         {resolved("a", here, 49200, idA)},
         {{"device-a", "a", "192.168.1.20", 49200}},
         1},
        {"resolved without an id is ignored", {resolved("x", here, 49200, {{"pv", "1"}})}, {}, 0},
        {"resolved with an empty id is ignored", {resolved("x", here, 49200, {{"id", ""}})}, {}, 0},
        {"resolved without an address has no host",
         {resolved("a", {}, 49201, idA)},
         {{"device-a", "a", std::nullopt, 49201}},
         1},
        {"found but not resolved is ignored", {{Kind::found, "a", 0, {}, {}}}, {}, 0},
        {"a second resolve with a new address keeps the position",
         {resolved("a", here, 49200, idA), resolved("b", here, 49200, idB),
          resolved("a2", moved, 49300, idA)},
         {{"device-a", "a2", "192.168.1.77", 49300}, {"device-b", "b", "192.168.1.20", 49200}},
         3},
        {"lost removes the id",
         {resolved("a", here, 49200, idA), resolved("b", here, 49200, idB), lost("a", idA)},
         {{"device-b", "b", "192.168.1.20", 49200}},
         3},
        {"lost without an id changes nothing",
         {resolved("a", here, 49200, idA), lost("a", {{"pv", "1"}})},
         {{"device-a", "a", "192.168.1.20", 49200}},
         1},
        {"this device's own announcement is listed",
         {resolved("desk", here, 49200, {{"id", "my-id"}})},
         {{"my-id", "desk", "192.168.1.20", 49200}},
         1},
    };
    // One service runs through all cases with no stop() in between, so start() itself has to drop
    // the devices of the case before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        discovery.start(QStringLiteral("my-id"), QStringLiteral("desk"));
        // Created after start(), so a change emitted while the previous case's devices are dropped
        // is not counted.
        QSignalSpy changes(&discovery, &DiscoveryService::changes);
        for (const DnsSdEvent& event : c.events) {
            dnsSd.deliver(event);
        }
        expectListed(c.listed);
        // In the case that removes an ID, three events give three changes: two additions and one
        // removal. Ignored events add nothing to the count.
        EXPECT_EQ(changes.count(), c.changes);
    }
}

// Stopping forgets every device with exactly one change, and nothing when the list was empty;
// a stopped service hears no more browse events.
TEST_F(DiscoveryServiceTest, StopEmitsOneChangeOnlyWhenSomethingWasListed) {
    discovery.start(QStringLiteral("my-id"), QStringLiteral("desk"));
    QSignalSpy changes(&discovery, &DiscoveryService::changes);
    discovery.stop();
    EXPECT_EQ(changes.count(), 0);

    discovery.start(QStringLiteral("my-id"), QStringLiteral("desk"));
    dnsSd.deliver(resolved("a", {QStringLiteral("10.0.0.2")}, 49200, idA));
    dnsSd.deliver(resolved("b", {QStringLiteral("10.0.0.3")}, 49200, idB));
    // Drops the two changes caused by the deliveries, so that only what stop() emits is counted.
    changes.clear();
    discovery.stop();
    EXPECT_EQ(changes.count(), 1);
    EXPECT_TRUE(discovery.discovered().isEmpty());
    EXPECT_TRUE(dnsSd.announced.isEmpty());
    // A browser leaves this list in its destructor, not in its stop(), so the check holds only if
    // the service has destroyed its browser by the time stop() returns.
    EXPECT_TRUE(dnsSd.browsers.isEmpty());
}

// Announcing and browsing fail independently and quietly, at any step; failures while stopping
// are swallowed too.
TEST_F(DiscoveryServiceTest, FailuresAreSwallowed) {
    // Each case sets one flag and leaves the others false; announced and browsing say which half
    // must still work.
    const struct {
        const char* name;
        test::FakeDnsSd::Failures failures;
        bool announced;
        bool browsing;
    } cases[] = {
        {"registration cannot initialise", {.registrationInitialise = true}, false, true},
        {"registration cannot start", {.registrationStart = true}, false, true},
        {"browser cannot initialise", {.browserInitialise = true}, true, false},
        {"browser cannot start", {.browserStart = true}, true, false},
        {"stopping fails", {.stop = true}, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before start(), because the fake looks at the flags at the moment of each call.
        dnsSd.failures = c.failures;
        EXPECT_NO_THROW(discovery.start(QStringLiteral("my-id"), QStringLiteral("desk")));
        EXPECT_EQ(dnsSd.announced.size(), c.announced ? 1 : 0);
        dnsSd.deliver(resolved("a", {QStringLiteral("10.0.0.2")}, 49200, idA));
        // When the browser's start() is refused, running stays false and deliver() passes it by,
        // so the list stays empty.
        EXPECT_EQ(discovery.discovered().size(), c.browsing ? 1 : 0);
        EXPECT_NO_THROW(discovery.stop());
        dnsSd.failures = {};
        // Every case expects exactly 0 or 1 records, so none may carry over into the next.
        dnsSd.announced.clear();
    }
}

// Disposing announces the emptied list once and then closes the stream: a later event reaches
// no listener.
TEST_F(DiscoveryServiceTest, DisposeClosesChanges) {
    discovery.start(QStringLiteral("my-id"), QStringLiteral("desk"));
    dnsSd.deliver(resolved("a", {QStringLiteral("10.0.0.2")}, 49200, idA));
    // The spy is created once the device is listed, so the single change it counts is that of
    // dispose() emptying the list.
    QSignalSpy changes(&discovery, &DiscoveryService::changes);
    discovery.dispose();
    EXPECT_EQ(changes.count(), 1);
    EXPECT_TRUE(discovery.discovered().isEmpty());

    // Starting again must not revive the signal: the count stays at 1 although another device is
    // delivered.
    discovery.start(QStringLiteral("my-id"), QStringLiteral("desk"));
    dnsSd.deliver(resolved("a", {QStringLiteral("10.0.0.2")}, 49200, idA));
    EXPECT_EQ(changes.count(), 1);
}

// Records of one device at one address and port are the same whatever the name says; another
// address or port makes another record.
TEST(DiscoveredDeviceTest, EqualityAndHashIgnoreTheName) {
    const DiscoveredDevice desk{QStringLiteral("desk"), QStringLiteral("Desk"), QStringLiteral("10.0.0.2"),
                                49200};
    const DiscoveredDevice renamed{QStringLiteral("desk"), QStringLiteral("Study"),
                                   QStringLiteral("10.0.0.2"), 49200};
    const DiscoveredDevice moved{QStringLiteral("desk"), QStringLiteral("Desk"), QStringLiteral("10.0.0.3"),
                                 49200};
    const DiscoveredDevice unknown{QStringLiteral("desk"), QStringLiteral("Desk"), std::nullopt, 49200};
    const DiscoveredDevice otherPort{QStringLiteral("desk"), QStringLiteral("Desk"),
                                     QStringLiteral("10.0.0.2"), 49201};
    EXPECT_EQ(desk, renamed);
    // QSet compares only elements whose hashes agree, so equal records must hash alike for the set
    // below to merge them.
    EXPECT_EQ(qHash(desk), qHash(renamed));
    // Five records go in and four remain: desk and renamed merge, while moved, unknown and
    // otherPort each differ in host or port. A missing host counts as different from a known one.
    EXPECT_EQ((QSet<DiscoveredDevice>{desk, renamed, moved, unknown, otherPort}).size(), 4);
}
