#include "SessionPeer.h"
#include "SyncServiceProbe.h"
#include "SyncTestEntries.h"
#include "protocol/BlobChunkMessage.h"
#include "protocol/BlobEndMessage.h"
#include "protocol/BlobStartMessage.h"
#include "protocol/ClipPushMessage.h"
#include "protocol/SyncDoneMessage.h"
#include "protocol/SyncRequestMessage.h"
#include "support/LogCapture.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace brindle;
using namespace brindle::test;
using namespace std::chrono_literals;

namespace {

QByteArray bytesOf(qsizetype size, char fill = 'x') {
    return QByteArray(size, fill);
}

QString refOf(const QByteArray& bytes) {
    return sha256Hex(bytes) + QStringLiteral(".png");
}

class BlobTransferTest : public ::testing::Test {
protected:
    void SetUp() override { engine.service.start(); }

    // Sends something the engine answers with "done" and waits for that answer: whatever the
    // messages before it made the engine send has been sent by then.
    void roundTrip(SessionPeer& peer) {
        const int before = int(peer.all<SyncDoneMessage>().size());
        peer.send(std::make_shared<SyncRequestMessage>(QStringList{QStringLiteral("nobody")}));
        ASSERT_TRUE(peer.waitFor("done", before + 1));
    }
    // Moves virtual time on with the peer answering at every heartbeat, so the link stays.
    void passTime(SessionPeer& peer, std::chrono::seconds span) {
        for (auto left = span; left > 0s; left -= std::min<std::chrono::seconds>(left, 10s)) {
            clock.advance(std::min<std::chrono::seconds>(left, 10s));
            roundTrip(peer);
        }
    }
    QStringList blobFiles() const {
        return QDir(engine.history.blobs.directory()).entryList(QDir::Files | QDir::Hidden);
    }

    LogCapture log;
    VirtualClock clock;
    Engine engine{clock, QStringLiteral("engine")};
};

} // namespace

// A blob of exactly one chunk's size goes as one chunk; one byte more makes a second chunk of one
// byte. The start names the digest of the bytes and their count; the request is answered with the
// entry, its blob and "done".
TEST_F(BlobTransferTest, BlobsGoInChunksOf48KiB) {
    struct Case {
        qsizetype size;
        std::vector<qsizetype> chunks;
    };
    const Case cases[] = {{49'152, {49'152}}, {49'153, {49'152, 1}}};
    SessionPeer peer(engine, clock);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        peer.received.clear();
        const QByteArray bytes = bytesOf(c.size);
        const ClipEntry image = imageMadeAgo(clock, QStringLiteral("image-%1").arg(c.size), 0, bytes);
        store(engine, image);
        await(engine.history.blobs.save(*image.blobRef, bytes));
        peer.send(std::make_shared<SyncRequestMessage>(QStringList{image.id}));
        ASSERT_TRUE(peer.waitFor("done"));

        QStringList expected{"entries", "blob-start"};
        for (std::size_t i = 0; i < c.chunks.size(); ++i) {
            expected << "blob-chunk";
        }
        expected << "blob-end"
                 << "done";
        EXPECT_EQ(peer.types(), expected);
        const auto start = peer.all<BlobStartMessage>().front();
        EXPECT_EQ(start->ref, *image.blobRef);
        EXPECT_EQ(start->sha, sha256Hex(bytes));
        EXPECT_EQ(start->size, c.size);
        const auto chunks = peer.all<BlobChunkMessage>();
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            EXPECT_EQ(chunks[i]->seq, std::int64_t(i));
            EXPECT_EQ(chunks[i]->bytes.size(), c.chunks[i]);
        }
    }
}

// An image pushed by a linked device is stored under its name and announced to the image views;
// when its entry is fresh it is also put on the clipboard without being captured again, and when
// the entry is a minute old or deleted it is not.
TEST_F(BlobTransferTest, ReceivedImagesAreStoredAndFreshOnesCopied) {
    struct Case {
        const char* name;
        std::int64_t ageMs;
        bool deleted;
        bool copied;
    };
    const Case cases[] = {
        {"59 s old", 59'999, false, true},
        {"60 s old", 60'000, false, false},
        {"deleted", 0, true, false},
    };
    SessionPeer peer(engine, clock);
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine.history.clipboard.writtenImages.clear();
        engine.history.savedBlobs.clear();
        const int suppressedBefore = engine.history.watcher.suppressed;
        const QByteArray png = smallPng(QColor(10 * ++i, 0, 0));
        const ClipEntry image = imageMadeAgo(clock, QString::fromLatin1(c.name), c.ageMs, png);
        peer.send(std::make_shared<ClipPushMessage>((c.deleted ? image.copyWith(true, 1) : image).toJson()));
        peer.send(std::make_shared<BlobStartMessage>(*image.blobRef, sha256Hex(png), png.size()));
        peer.send(std::make_shared<BlobChunkMessage>(*image.blobRef, 0, png));
        peer.send(std::make_shared<BlobEndMessage>(*image.blobRef));
        ASSERT_TRUE(spinUntil([&] { return !engine.history.savedBlobs.isEmpty(); }));
        // The engine looked the entry up right after saving; once a later lookup has come back it
        // has decided. A copy then reads the file back and writes after a zero-length pause.
        entryOf(engine, QStringLiteral("after the decision"));
        if (c.copied) {
            ASSERT_TRUE(spinUntil([&] {
                clock.advance(0ms);
                return !engine.history.clipboard.writtenImages.empty();
            }));
        }
        drainPostedEvents();

        EXPECT_EQ(engine.history.savedBlobs, QStringList{*image.blobRef});
        QFile file(engine.history.blobs.fileOf(*image.blobRef));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), png);
        EXPECT_EQ(engine.history.clipboard.writtenImages.size(), c.copied ? 1u : 0u);
        EXPECT_EQ(engine.history.watcher.suppressed - suppressedBefore, c.copied ? 1 : 0);
    }
}

// Between two engines, an image entry and its file travel together.
TEST_F(BlobTransferTest, ImagesTravelWithTheirEntriesBetweenEngines) {
    Engine other(clock, QStringLiteral("other"));
    other.service.start();
    const QByteArray png = smallPng();
    const ClipEntry image = imageMadeAgo(clock, QStringLiteral("image"), 3'600'000, png);
    store(engine, image);
    await(engine.history.blobs.save(*image.blobRef, png));
    ASSERT_TRUE(other.link(engine));
    ASSERT_TRUE(spinUntil([&] { return other.history.savedBlobs.contains(*image.blobRef); }));
    EXPECT_TRUE(entryOf(other, image.id).has_value());
    QFile file(other.history.blobs.fileOf(*image.blobRef));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), png);
}

// Each way a transfer can arrive broken is logged and makes the engine ask the peer for the
// entry again, at most once a minute for one entry on one link.
TEST_F(BlobTransferTest, BrokenTransfersAskAgainOnceAMinute) {
    const QByteArray bytes = bytesOf(6);
    const QString ref = refOf(bytes);
    struct Case {
        const char* name;
        std::function<std::vector<ProtocolMessagePtr>()> messages;
        QString logged;
    };
    const auto start = [&](std::int64_t size, QString sha = {}) {
        return std::make_shared<BlobStartMessage>(ref, sha.isEmpty() ? ref.left(64) : sha, size);
    };
    const auto chunk = [&](std::int64_t seq, QByteArray part) {
        return std::make_shared<BlobChunkMessage>(ref, seq, std::move(part));
    };
    const auto end = [&] { return std::make_shared<BlobEndMessage>(ref); };
    const Case cases[] = {
        {"a start whose digest is not the name's",
         [&] {
             return std::vector<ProtocolMessagePtr>{start(6, QString(64, u'0')), chunk(0, bytes), end()};
         },
         QStringLiteral("blob rejected: bad start ") + ref},
        {"a gap in the chunks",
         [&] {
             return std::vector<ProtocolMessagePtr>{start(6), chunk(0, "xx"), chunk(1, "xx"), chunk(3, "xx"),
                                                    end()};
         },
         QStringLiteral("blob seq mismatch %1: got 3, want 2").arg(ref)},
        {"more bytes than announced",
         [&] {
             return std::vector<ProtocolMessagePtr>{start(4), chunk(0, bytes), end()};
         },
         QStringLiteral("blob rejected: more than announced ") + ref},
        {"bytes of another digest",
         [&] {
             return std::vector<ProtocolMessagePtr>{start(6), chunk(0, bytesOf(6, 'y')), end()};
         },
         QStringLiteral("blob rejected: sha mismatch ") + ref},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        const ClipEntry image = imageMadeAgo(clock, QString::fromLatin1(c.name), 0, bytes);
        store(engine, image);
        SessionPeer peer(engine, clock, QString::fromLatin1(c.name));
        const auto sendAll = [&] {
            for (const ProtocolMessagePtr& message : c.messages()) {
                peer.send(message);
            }
        };

        sendAll();
        ASSERT_TRUE(peer.waitFor("request"));
        EXPECT_EQ(peer.all<SyncRequestMessage>().front()->ids, QStringList{image.id});
        EXPECT_EQ(log.count(c.logged), 1);
        EXPECT_EQ(log.count(QStringLiteral("repair blob after failure: ") + ref), 1);

        passTime(peer, 59s);
        sendAll();
        // The digest is checked on the thread pool, after the round trip may be over.
        ASSERT_TRUE(spinUntil([&] { return log.count(c.logged) == 2; }));
        roundTrip(peer);
        EXPECT_EQ(peer.all<SyncRequestMessage>().size(), 1u);

        passTime(peer, 1s);
        sendAll();
        ASSERT_TRUE(peer.waitFor("request", 2));
        EXPECT_EQ(blobFiles(), QStringList{}) << "neither the image nor a temporary file";
        EXPECT_EQ(SyncServiceProbe::incoming(engine.service), 0u);
        await(engine.history.repository.softDelete(image.id));
    }
}

// A start that no honest peer sends (a name the blob store refuses, no bytes, more than the store
// keeps) drops the link with one line; the largest size the store keeps is taken.
TEST_F(BlobTransferTest, StartsOutsideTheBoundsDropTheLink) {
    const QString ref = refOf("abc");
    struct Case {
        const char* name;
        QString ref;
        std::int64_t size;
        bool dropped;
    };
    const Case cases[] = {
        {"no bytes", ref, 0, true},
        {"one byte over the limit", ref, 52'428'801, true},
        {"a name of another form", QStringLiteral("../") + ref, 10, true},
        {"the limit itself", ref, 52'428'800, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        SessionPeer peer(engine, clock, QString::fromLatin1(c.name));
        peer.send(std::make_shared<BlobStartMessage>(c.ref, c.ref.right(68).left(64), c.size));
        if (c.dropped) {
            EXPECT_TRUE(peer.scripted.waitClosed());
            EXPECT_EQ(log.count(QStringLiteral("closing 127.0.0.1: blob rejected: bad start ")), 1);
        } else {
            roundTrip(peer);
            EXPECT_EQ(SyncServiceProbe::incoming(engine.service), 1u);
            EXPECT_EQ(log.count(QStringLiteral("blob rejected")), 0);
        }
    }
}

// A peer may send four images at once on one link; a fifth start drops the link.
TEST_F(BlobTransferTest, AFifthImageAtOnceDropsTheLink) {
    SessionPeer peer(engine, clock);
    for (int i = 0; i < 5; ++i) {
        const QString ref = refOf(QByteArray::number(i));
        peer.send(std::make_shared<BlobStartMessage>(ref, ref.left(64), 1));
    }
    EXPECT_TRUE(peer.scripted.waitClosed());
    EXPECT_EQ(log.count(QStringLiteral("closing 127.0.0.1: more than 4 images at once")), 1);
}

// A second send of the same image on the same link while the first runs sends nothing of its own,
// and both end when the one transfer does.
TEST_F(BlobTransferTest, OneImageIsSentOnceAtATimePerLink) {
    const QByteArray bytes = bytesOf(200'000);
    const QString ref = refOf(bytes);
    await(engine.history.blobs.save(ref, bytes));
    SessionPeer peer(engine, clock);
    const auto conn = SyncServiceProbe::conns(engine.service).front();
    auto first = SyncServiceProbe::sendBlob(engine.service, conn, ref);
    auto second = SyncServiceProbe::sendBlob(engine.service, conn, ref);
    await(std::move(second));
    EXPECT_EQ(SyncServiceProbe::blobSends(engine.service), 0u);
    await(std::move(first));
    ASSERT_TRUE(peer.waitFor("blob-end"));
    roundTrip(peer);
    EXPECT_EQ(peer.types().count(QStringLiteral("blob-start")), 1);
    EXPECT_EQ(peer.types().count(QStringLiteral("blob-chunk")), 5);
    EXPECT_EQ(peer.types().count(QStringLiteral("blob-end")), 1);
}

// Transfers belong to their link: closing one link drops its transfers only, and after the last
// link has closed no transfer state is left.
TEST_F(BlobTransferTest, ClosingLinksDropsTheirTransfers) {
    auto first = std::make_unique<SessionPeer>(engine, clock, QStringLiteral("first"));
    auto second = std::make_unique<SessionPeer>(engine, clock, QStringLiteral("second"));
    const QString ref = refOf("abc");
    for (SessionPeer* peer : {first.get(), second.get()}) {
        peer->send(std::make_shared<BlobStartMessage>(ref, ref.left(64), 3));
        peer->send(std::make_shared<BlobChunkMessage>(ref, 0, "a"));
        roundTrip(*peer);
    }
    EXPECT_EQ(SyncServiceProbe::incoming(engine.service), 2u);

    await(first->session->close());
    ASSERT_TRUE(spinUntil([&] { return engine.service.peers().size() == 1; }));
    EXPECT_EQ(SyncServiceProbe::incoming(engine.service), 1u);
    await(second->session->close());
    ASSERT_TRUE(spinUntil([&] { return engine.service.peers().isEmpty(); }));
    EXPECT_EQ(SyncServiceProbe::incoming(engine.service), 0u);
    EXPECT_EQ(SyncServiceProbe::blobSends(engine.service), 0u);
    EXPECT_EQ(blobFiles(), QStringList{}) << "no temporary file is left";
}

// "done" from a peer makes the engine ask for the image entries whose files it lacks, leaving out
// one it asked for on this link less than a minute ago.
TEST_F(BlobTransferTest, DoneAsksForMissingImagesNotAskedForLately) {
    SessionPeer peer(engine, clock);
    const ClipEntry early = imageMadeAgo(clock, QStringLiteral("early"), 0, "1");
    store(engine, early);
    peer.send(SyncDoneMessage::instance());
    ASSERT_TRUE(peer.waitFor("request"));
    EXPECT_EQ(log.count(QStringLiteral("request missing blobs: 1")), 1);

    passTime(peer, 30s);
    const ClipEntry later = imageMadeAgo(clock, QStringLiteral("later"), 0, "2");
    const ClipEntry last = imageMadeAgo(clock, QStringLiteral("last"), 1, "3");
    const ClipEntry present = imageMadeAgo(clock, QStringLiteral("present"), 0, "4");
    const ClipEntry gone = imageMadeAgo(clock, QStringLiteral("gone"), 0, "5");
    for (const ClipEntry& entry : {later, last, present, gone.copyWith(true, clock.nowMs())}) {
        store(engine, entry);
    }
    await(engine.history.blobs.save(*present.blobRef, "4"));
    peer.send(SyncDoneMessage::instance());
    ASSERT_TRUE(peer.waitFor("request", 2));
    EXPECT_EQ(peer.all<SyncRequestMessage>().back()->ids, QStringList({"later", "last"}));
    EXPECT_EQ(log.count(QStringLiteral("request missing blobs: 2")), 1);
}

// Two seconds after a peer's image entry was merged, the engine asks again for its file if it has
// not come.
TEST_F(BlobTransferTest, AMergedImageWithoutItsFileIsAskedForTwoSecondsLater) {
    SessionPeer peer(engine, clock);
    const ClipEntry image = imageMadeAgo(clock, QStringLiteral("image"), 0, "bytes");
    peer.send(std::make_shared<ClipPushMessage>(image.toJson()));
    ASSERT_TRUE(spinUntil([&] { return entryOf(engine, image.id).has_value(); }));
    clock.advance(1999ms);
    roundTrip(peer);
    EXPECT_TRUE(peer.all<SyncRequestMessage>().empty());
    clock.advance(1ms);
    ASSERT_TRUE(peer.waitFor("request"));
    EXPECT_EQ(peer.all<SyncRequestMessage>().front()->ids, QStringList{image.id});
}
