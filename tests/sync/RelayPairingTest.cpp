#include "RelayFixture.h"
#include "SyncEngines.h"
#include "SyncTestEntries.h"
#include "TestAuthority.h"
#include "relay/RelayTls.h"
#include "support/Await.h"
#include "support/LogCapture.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

using namespace brindle;
using namespace brindle::test;
using namespace std::chrono_literals;

namespace {

// Device IDs greater than every other one here: every engine pairs with them on its own, so the
// offer of a new one marks the end of the offers before it.
QString nextMarker() {
    static int markers = 0;
    return QStringLiteral("zz-marker-%1").arg(++markers);
}

void attach(Engine& engine, VirtualClock& clock, const QUrl& url, RelayClientOptions options = {}) {
    options.clock = &clock;
    options.url = url;
    engine.service.attachRelay(std::make_unique<RelayClient>(engine.service.identity(), options));
}

// Offers `id` on the signalling connection and waits until a marker offered after it is taken.
void offerThenMark(ScriptedRelay::Link& link, LogCapture& log, const QString& id) {
    const QString marker = nextMarker();
    link.send(Json{{"t", "relay-peer"}, {"id", toStd(id)}});
    link.send(Json{{"t", "relay-peer"}, {"id", toStd(marker)}});
    ASSERT_TRUE(spinUntil([&] { return log.count(QStringLiteral("auto pair -> ") + marker) == 1; }));
}

} // namespace

// Of two devices that the relay offers to each other, only the one with the smaller ID dials,
// and never a device it is paired with, nor itself.
TEST(RelayPairingTest, OnlyTheSmallerIdDialsAnOfferedStranger) {
    struct Case {
        const char* name;
        QString own;
        QString offered;
        bool paired;
        bool dials;
    };
    const std::vector<Case> cases = {
        {"smaller ID dials", "device-a", "device-b", false, true},
        {"greater ID waits", "device-c", "device-b", false, false},
        {"own ID", "device-a", "device-a", false, false},
        {"already paired", "device-a", "device-b", true, false},
    };
    for (const Case& c : cases) {
        LogCapture log;
        VirtualClock clock;
        ScriptedRelay relay;
        relay.refuseDials();
        Engine engine(clock, c.own);
        if (c.paired) {
            engine.paired.upsert(pairedRecord(c.offered, NoiseKeys::generate()));
        }
        engine.service.start();
        attach(engine, clock, relay.url());
        ScriptedRelay::Link* signalling = relay.waitForLink("relay-register");
        ASSERT_NE(signalling, nullptr);
        offerThenMark(*signalling, log, c.offered);
        EXPECT_EQ(log.count(QStringLiteral("auto pair -> ") + c.offered), c.dials ? 1 : 0) << c.name;
    }
}

// A stranger offered again within 120 seconds of an automatic attempt is not dialled again;
// after that it is, and every peer of a welcome is considered.
TEST(RelayPairingTest, NoSecondAttemptWithinTwoMinutes) {
    LogCapture log;
    VirtualClock clock;
    ScriptedRelay relay;
    relay.refuseDials();
    Engine engine(clock, QStringLiteral("device-a"));
    engine.service.start();
    // Time jumps two minutes at once here, past pings whose pongs could not arrive meanwhile.
    RelayClientOptions unpinged;
    unpinged.pingInterval = 1h;
    attach(engine, clock, relay.url(), unpinged);
    ScriptedRelay::Link* signalling = relay.waitForLink("relay-register");
    ASSERT_NE(signalling, nullptr);
    signalling->send(
        Json{{"t", "relay-welcome"}, {"peers", {{{"id", "device-b"}, {"name", "B"}}, {{"id", "device-c"}}}}});
    ASSERT_TRUE(spinUntil([&] { return relay.linksSaying("relay-dial") == 2; }));
    EXPECT_EQ(log.count(QStringLiteral("auto pair -> device-b (B) via relay")), 1);
    EXPECT_EQ(log.count(QStringLiteral("relay dial -> device-c")), 1);

    clock.advance(119s);
    offerThenMark(*signalling, log, QStringLiteral("device-b"));
    EXPECT_EQ(log.count(QStringLiteral("auto pair -> device-b")), 1);

    clock.advance(1s);
    offerThenMark(*signalling, log, QStringLiteral("device-b"));
    EXPECT_EQ(log.count(QStringLiteral("auto pair -> device-b")), 2);
}

// Two engines that know nothing of each other and have no way to each other's listener meet at
// `server` inside their group, pair without a code and sync end to end through it.
static void expectPairingThrough(RelayServer& server, VirtualClock& clock, const QUrl& url,
                                 const QList<QSslCertificate>& authorities = {}) {
    LogCapture log;
    Engine a(clock, QStringLiteral("device-a"));
    Engine b(clock, QStringLiteral("device-b"));
    a.service.start();
    b.service.start();
    for (Engine* engine : {&a, &b}) {
        RelayClientOptions options = relayOptions(clock, url);
        options.extraAuthorities = authorities;
        engine->service.attachRelay(std::make_unique<RelayClient>(engine->service.identity(), options));
    }

    ASSERT_TRUE(spinUntil(
        [&] { return a.in(PeerState::synced).size() == 1 && b.in(PeerState::synced).size() == 1; }));
    EXPECT_EQ(a.in(PeerState::synced).first().address, "relay:device-b");
    EXPECT_FALSE(a.in(PeerState::synced).first().incoming);
    EXPECT_EQ(b.in(PeerState::synced).first().address, "relay:device-a");
    EXPECT_TRUE(b.in(PeerState::synced).first().incoming);
    EXPECT_TRUE(a.paired.byDeviceId(b.id));
    EXPECT_EQ(b.paired.byDeviceId(a.id).value_or(PairedDevice{}).addr, "relay:device-a");
    EXPECT_TRUE(a.service.pairingRequests().isEmpty());
    EXPECT_TRUE(b.service.pairingRequests().isEmpty());
    EXPECT_EQ(server.joinedCount(), 1);
    EXPECT_EQ(log.count(QStringLiteral("auto pair -> device-b")), 1);
}

TEST(RelayPairingTest, TwoEnginesPairAndSyncThroughTheRelay) {
    VirtualClock clock;
    RelayServer server(RelayGroups::parse(QStringLiteral("home: device-a device-b")),
                       relayServerOptions(clock));
    server.start();
    expectPairingThrough(server, clock, loopbackRelayUrl(server.port()));
}

// A PNG of noise, which does not compress: three bytes a pixel, in many chunks.
static QByteArray noisyPng(int side) {
    QRandomGenerator noise{quint32(side)};
    QImage image(QSize(side, side), QImage::Format_RGB32);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            image.setPixel(x, y, noise.generate() | 0xFF000000u);
        }
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// Whether `engine` holds `entry` and, for an image, its file with exactly `png` in it.
static bool holds(Engine& engine, const ClipEntry& entry, const QByteArray& png = {}) {
    const std::optional<ClipEntry> held = entryOf(engine, entry.id);
    if (!held || held->contentHash != entry.contentHash) {
        return false;
    }
    return !entry.blobRef || await(engine.history.blobs.read(*entry.blobRef)) == png;
}

// Two engines that reach each other only through the relay converge on what each held before
// they met, and then on what each broadcasts, images with their files included.
TEST(RelayPairingTest, EntriesAndImagesCrossTheRelay) {
    VirtualClock clock;
    RelayServer server(RelayGroups::parse(QStringLiteral("home: device-a device-b")),
                       relayServerOptions(clock));
    server.start();
    Engine a(clock, QStringLiteral("device-a"));
    Engine b(clock, QStringLiteral("device-b"));
    const QByteArray earlierPng = noisyPng(200);
    const ClipEntry earlierText =
        textMadeAgo(clock, QStringLiteral("a-text"), 5'000, QStringLiteral("from a"));
    const ClipEntry earlierImage = imageMadeAgo(clock, QStringLiteral("b-image"), 4'000, earlierPng);
    store(a, earlierText);
    store(b, earlierImage);
    await(b.history.blobs.save(*earlierImage.blobRef, earlierPng));
    for (Engine* engine : {&a, &b}) {
        engine->service.start();
        attach(*engine, clock, loopbackRelayUrl(server.port()));
    }
    ASSERT_TRUE(spinUntil(
        [&] { return a.in(PeerState::synced).size() == 1 && b.in(PeerState::synced).size() == 1; }));
    EXPECT_EQ(a.in(PeerState::synced).first().address, "relay:device-b");
    ASSERT_TRUE(spinUntil([&] { return holds(b, earlierText) && holds(a, earlierImage, earlierPng); }));

    const QByteArray laterPng = noisyPng(320);
    ASSERT_GT(laterPng.size(), 200 * 1024);
    const ClipEntry laterImage = imageMadeAgo(clock, QStringLiteral("a-image"), 0, laterPng);
    const ClipEntry laterText = textMadeAgo(clock, QStringLiteral("b-text"), 0, QStringLiteral("from b"));
    store(a, laterImage);
    await(a.history.blobs.save(*laterImage.blobRef, laterPng));
    await(a.service.broadcastEntry(laterImage));
    store(b, laterText);
    await(b.service.broadcastEntry(laterText));
    ASSERT_TRUE(spinUntil([&] { return holds(b, laterImage, laterPng) && holds(a, laterText); }));
    EXPECT_EQ(a.history.clipboard.writtenTexts, std::vector<QString>{"from b"});
    // The newest image goes on the clipboard one turn of the clock after it is stored, which may
    // come a little after the stored file shows.
    ASSERT_TRUE(spinUntil([&] {
        clock.advance(Millis(0));
        return !b.history.clipboard.writtenImages.empty();
    }));
    EXPECT_EQ(b.history.clipboard.writtenImages.back(), laterPng);
    EXPECT_EQ(server.joinedCount(), 1);
}

// Over wss the engines check the relay's certificate: they pair through a relay whose authority
// they were given, and do not even connect to it without that authority.
TEST(RelayPairingTest, SecureRelayIsCheckedAgainstItsAuthority) {
    const TestAuthority authority;
    VirtualClock clock;
    RelayServerOptions options = relayServerOptions(clock);
    options.tls = loadServerTls(authority.certificatePath(), authority.keyPath());
    RelayServer server(RelayGroups::parse(QStringLiteral("home: device-a device-b")), options);
    server.start();
    const QUrl url = loopbackRelayUrl(server.port(), true);
    expectPairingThrough(server, clock, url, authority.authority());

    LogCapture log;
    RelayClient stranger(
        DeviceIdentity{QStringLiteral("device-a"), QStringLiteral("A"), NoiseKeys::generate()},
        relayOptions(clock, url));
    stranger.start();
    ASSERT_TRUE(spinUntil([&] { return stranger.state() == RelayState::waiting; }));
    EXPECT_EQ(log.count(QStringLiteral("relay connect failed: ")), 1);
    EXPECT_EQ(server.registeredCount(), 0);
}

// Paired engines whose relay restarts come back through it: their signalling and their links
// are tried again with back-off until the relay answers, and they end with one synced link.
TEST(RelayPairingTest, PairedEnginesComeBackAfterARelayRestart) {
    LogCapture log;
    VirtualClock clock;
    const quint16 port = freePort();
    const RelayGroups groups = RelayGroups::parse(QStringLiteral("home: device-a device-b"));
    auto server = std::make_unique<RelayServer>(groups, relayServerOptions(clock, port));
    server->start();
    SyncServiceOptions quiet = loopbackOptions(clock);
    quiet.silenceLimit = 1h; // time moves fast here; no link is a zombie
    Engine a(QStringLiteral("device-a"), quiet);
    Engine b(QStringLiteral("device-b"), quiet);
    std::vector<RelayClient*> clients;
    for (Engine* engine : {&a, &b}) {
        engine->service.start();
        auto client = std::make_unique<RelayClient>(engine->service.identity(),
                                                    relayOptions(clock, loopbackRelayUrl(port)));
        clients.push_back(client.get());
        engine->service.attachRelay(std::move(client));
    }
    const auto linked = [&] {
        return a.in(PeerState::synced).size() == 1 && b.in(PeerState::synced).size() == 1;
    };
    ASSERT_TRUE(spinUntil(linked));

    server.reset();
    ASSERT_TRUE(spinUntil([&] { return a.service.peers().isEmpty() && b.service.peers().isEmpty(); }));
    const auto settle = [&] {
        drainPostedEvents();
        ASSERT_TRUE(spinUntil([&] {
            return std::none_of(clients.begin(), clients.end(), [](RelayClient* client) {
                return client->state() == RelayState::connecting;
            });
        }));
    };
    for (int second = 0; second < 20; ++second) {
        clock.advance(1s);
        settle();
    }
    EXPECT_GE(log.count(QStringLiteral("reconnect -> relay (attempt 2)")), 1);
    EXPECT_GE(log.count(QStringLiteral("relay connect failed: ")), 4);

    server = std::make_unique<RelayServer>(groups, relayServerOptions(clock, port));
    server->start();
    for (int second = 0; second < 120 && !linked(); ++second) {
        clock.advance(1s);
        settle();
    }
    ASSERT_TRUE(spinUntil(linked));
    EXPECT_EQ(a.in(PeerState::synced).first().address, "relay:device-b");
    EXPECT_EQ(server->registeredCount(), 2);
    EXPECT_EQ(log.count(QStringLiteral("auto pair -> ")), 1) << "paired devices come back as paired ones";
}
