#include "SyncEngines.h"
#include "support/Await.h"
#include "sync/PairingCode.h"

#include <gtest/gtest.h>

using namespace brindle;
using namespace brindle::test;
using namespace std::chrono_literals;

namespace {

// Two started engines that do not know each other yet; a dials b.
struct Strangers {
    Strangers() {
        a.service.start();
        b.service.start();
    }
    // Dials b from a and waits until both show the pairing request.
    void startPairing() {
        a.dial(b);
        ASSERT_TRUE(spinUntil([&] {
            return a.service.pairingRequests().size() == 1 && b.service.pairingRequests().size() == 1;
        }));
    }
    bool bothSynced() const {
        return a.in(PeerState::synced).size() == 1 && b.in(PeerState::synced).size() == 1;
    }
    bool bothGone() const { return a.service.peers().isEmpty() && b.service.peers().isEmpty(); }
    static QString keyOf(const Engine& e) { return e.service.pairingRequests().first().connKey; }

    VirtualClock clock;
    Engine a{clock, QStringLiteral("device-a")};
    Engine b{clock, QStringLiteral("device-b")};
};

} // namespace

// Both users see the same code; whoever confirms first, the devices pair and sync once both
// have, and each keeps the other in its paired list.
TEST(PairingTest, ConfirmedOnBothSidesInEitherOrder) {
    for (const bool dialerFirst : {true, false}) {
        SCOPED_TRACE(dialerFirst ? "dialer confirms first" : "listener confirms first");
        Strangers s;
        s.startPairing();
        const PairingRequest atA = s.a.service.pairingRequests().first();
        const PairingRequest atB = s.b.service.pairingRequests().first();
        EXPECT_EQ(atA.code, atB.code);
        EXPECT_EQ(atA.code, pairingCode(s.a.id, s.b.id, s.a.service.identity().pubHex(),
                                        s.b.service.identity().pubHex()));
        EXPECT_EQ(atA.peerId, s.b.id);
        EXPECT_EQ(atB.peerName, QStringLiteral("Name of device-a"));

        Engine& first = dialerFirst ? s.a : s.b;
        Engine& second = dialerFirst ? s.b : s.a;
        first.service.confirmPairing(Strangers::keyOf(first));
        drainPostedEvents();
        EXPECT_EQ(second.in(PeerState::pairing).size(), 1) << "waits for its own user";
        EXPECT_TRUE(s.b.paired.all().isEmpty()) << "the listener stores nothing before both confirmed";
        second.service.confirmPairing(Strangers::keyOf(second));
        ASSERT_TRUE(spinUntil([&] { return s.bothSynced(); }));

        EXPECT_TRUE(s.a.service.pairingRequests().isEmpty());
        EXPECT_TRUE(s.b.service.pairingRequests().isEmpty());
        ASSERT_TRUE(s.a.paired.byDeviceId(s.b.id));
        EXPECT_EQ(s.a.paired.byDeviceId(s.b.id)->pub, s.b.service.identity().pubHex());
        ASSERT_TRUE(s.b.paired.byDeviceId(s.a.id));
        EXPECT_EQ(s.b.paired.byDeviceId(s.a.id)->addr, QStringLiteral("127.0.0.1"));
    }
}

// A rejection by either user closes the connection on both sides and pairs nothing.
TEST(PairingTest, RejectedByEitherSide) {
    for (const bool dialerRejects : {true, false}) {
        SCOPED_TRACE(dialerRejects ? "dialer rejects" : "listener rejects");
        Strangers s;
        s.startPairing();
        Engine& rejecting = dialerRejects ? s.a : s.b;
        rejecting.service.rejectPairing(Strangers::keyOf(rejecting));
        ASSERT_TRUE(spinUntil([&] { return s.bothGone(); }));
        EXPECT_TRUE(s.a.service.pairingRequests().isEmpty());
        EXPECT_TRUE(s.b.service.pairingRequests().isEmpty());
        EXPECT_TRUE(s.a.paired.all().isEmpty());
        EXPECT_TRUE(s.b.paired.all().isEmpty());
    }
}

// A pairing nobody answers is dropped after 120 seconds, not a moment before.
TEST(PairingTest, UnansweredPairingTimesOut) {
    Strangers s;
    s.startPairing();
    s.clock.advance(119'999ms);
    drainPostedEvents();
    EXPECT_EQ(s.a.service.pairingRequests().size(), 1);
    EXPECT_EQ(s.b.in(PeerState::pairing).size(), 1);
    s.clock.advance(1ms);
    ASSERT_TRUE(spinUntil([&] { return s.bothGone(); }));
    EXPECT_TRUE(s.a.service.pairingRequests().isEmpty());
    EXPECT_TRUE(s.b.service.pairingRequests().isEmpty());
}

// With new pairings turned off, a device refuses unknown devices that dial it, but still asks
// its user about an unknown device it dialled itself. The setting survives a restart.
TEST(PairingTest, RefusingNewPairingsAppliesToIncomingConnectionsOnly) {
    {
        LogCapture log;
        Strangers s;
        s.b.service.setAllowNewPairing(false);
        s.a.dial(s.b);
        ASSERT_TRUE(spinUntil([&] { return s.bothGone(); }));
        EXPECT_EQ(
            log.count(QStringLiteral("incoming pairing rejected (allowNewPairing=false) from 127.0.0.1")), 1);
        EXPECT_TRUE(s.b.service.pairingRequests().isEmpty());

        SyncService restarted(s.b.service.identity(), s.b.paired, s.b.history.content(),
                              s.b.dir.file(QStringLiteral("kestrel_settings.json")),
                              loopbackOptions(s.clock));
        restarted.start();
        EXPECT_FALSE(restarted.allowNewPairing());
        await(restarted.stop());
    }
    {
        Strangers s;
        s.a.service.setAllowNewPairing(false);
        s.startPairing();
        s.a.service.confirmPairing(Strangers::keyOf(s.a));
        s.b.service.confirmPairing(Strangers::keyOf(s.b));
        ASSERT_TRUE(spinUntil([&] { return s.bothSynced(); }));
    }
}
