#include "SessionPeer.h"
#include "SyncServiceProbe.h"
#include "SyncTestEntries.h"
#include "protocol/ClipPushMessage.h"
#include "protocol/SyncEntriesMessage.h"
#include "protocol/SyncRequestMessage.h"
#include "protocol/SyncSummaryMessage.h"
#include "support/LogCapture.h"

#include <cstring>
#include <gtest/gtest.h>

using namespace brindle;
using namespace brindle::test;
using namespace std::chrono_literals;

namespace {

class EntrySyncTest : public ::testing::Test {
protected:
    void SetUp() override { engine.service.start(); }

    // `count` text entries an hour old, the newest first.
    std::vector<ClipEntry> storeTexts(int count) {
        std::vector<ClipEntry> entries;
        for (int i = 0; i < count; ++i) {
            entries.push_back(textMadeAgo(clock, QStringLiteral("e%1").arg(i, 4, 10, QLatin1Char('0')),
                                          3'600'000 + i, QStringLiteral("text %1").arg(i)));
            store(engine, entries.back());
        }
        return entries;
    }
    static QStringList idsOf(const std::vector<Json>& objects) {
        QStringList ids;
        for (const Json& object : objects) {
            ids << fromStd(object["id"].get<std::string>());
        }
        return ids;
    }
    // Pushes `entries` one by one, then a fresh marker entry, and waits until the marker is on
    // the clipboard: every write the entries caused has happened by then.
    void pushThenMarker(SessionPeer& peer, const std::vector<ClipEntry>& entries) {
        for (const ClipEntry& entry : entries) {
            peer.send(std::make_shared<ClipPushMessage>(entry.toJson()));
        }
        const QString marker = QStringLiteral("marker-%1").arg(++markers);
        peer.send(std::make_shared<ClipPushMessage>(
            textMadeAgo(clock, marker, 0, QStringLiteral("marker")).toJson()));
        ASSERT_TRUE(spinUntil([&] {
            const auto& written = engine.history.clipboard.writtenTexts;
            return !written.empty() && written.back() == QStringLiteral("marker");
        }));
    }

    LogCapture log;
    VirtualClock clock;
    Engine engine{clock, QStringLiteral("engine")};
    int markers = 0;
};

} // namespace

// Two devices that hold the same entries learn nothing from each other's summary: each answers
// with "done" alone.
TEST_F(EntrySyncTest, IdenticalHistoriesExchangeOnlyDone) {
    const auto entries = storeTexts(3);
    SessionPeer peer(engine, clock);
    ASSERT_TRUE(peer.waitFor("summary"));
    const auto summary = peer.all<SyncSummaryMessage>().front();
    EXPECT_EQ(summary->live, QStringList({"e0000", "e0001", "e0002"}));
    EXPECT_TRUE(summary->tomb.isEmpty());

    peer.send(std::make_shared<SyncSummaryMessage>(summary->live, QStringList()));
    ASSERT_TRUE(peer.waitFor("done"));
    EXPECT_EQ(peer.types(), QStringList({"summary", "done"}));
}

// 250 entries the peer has never seen go newest first in batches of 100, 100 and 50, then "done".
TEST_F(EntrySyncTest, MissingEntriesGoInBatchesOfAHundred) {
    const auto entries = storeTexts(250);
    SessionPeer peer(engine, clock);
    peer.send(std::make_shared<SyncSummaryMessage>(QStringList(), QStringList()));
    ASSERT_TRUE(peer.waitFor("done"));
    EXPECT_EQ(peer.types(), QStringList({"summary", "entries", "entries", "entries", "done"}));
    const auto batches = peer.all<SyncEntriesMessage>();
    QStringList sent;
    for (const auto& batch : batches) {
        sent += idsOf(batch->entries);
    }
    ASSERT_EQ(batches.size(), 3u);
    EXPECT_EQ(batches[0]->entries.size(), 100u);
    EXPECT_EQ(batches[1]->entries.size(), 100u);
    EXPECT_EQ(batches[2]->entries.size(), 50u);
    EXPECT_EQ(sent.size(), 250);
    EXPECT_EQ(sent.front(), entries.front().id);
    EXPECT_EQ(sent.back(), entries.back().id);
}

// A request is answered with the entries it names that the snapshot holds, each once; an empty
// request gets no answer at all.
TEST_F(EntrySyncTest, RequestsAreAnsweredWithWhatIsKnown) {
    storeTexts(3);
    SessionPeer peer(engine, clock);
    peer.send(std::make_shared<SyncRequestMessage>(QStringList()));
    peer.send(std::make_shared<SyncRequestMessage>(QStringList({"e0002", "unknown", "e0000", "e0002"})));
    ASSERT_TRUE(peer.waitFor("done"));
    EXPECT_EQ(peer.types(), QStringList({"summary", "entries", "done"}));
    EXPECT_EQ(idsOf(peer.all<SyncEntriesMessage>().front()->entries), QStringList({"e0000", "e0002"}));
}

// Answering a summary, an engine sends what the peer has never seen and the tombstones of
// entries the peer still lists as live (a deletion made while the two were apart, or whose
// broadcast was lost with its link); it sends nothing else the peer knows, whatever its state.
TEST_F(EntrySyncTest, ASummaryIsAnsweredWithUnknownEntriesAndDeletionsThePeerMissed) {
    struct Case {
        const char* id;
        bool deletedHere;
        const char* peerHolds; // "live", "tomb" or "none"
        bool sent;
    };
    const Case cases[] = {
        {"deleted-here-live-there", true, "live", true},   {"deleted-on-both", true, "tomb", false},
        {"live-here-deleted-there", false, "tomb", false}, {"live-on-both", false, "live", false},
        {"live-here-only", false, "none", true},           {"deleted-here-only", true, "none", true},
    };
    QStringList peerLive;
    QStringList peerTomb;
    for (const Case& c : cases) {
        store(engine, textMadeAgo(clock, QString::fromLatin1(c.id), 5000, QString::fromLatin1(c.id)));
        if (c.deletedHere) {
            ASSERT_EQ(await(engine.history.repository.softDelete(QString::fromLatin1(c.id))), 1);
        }
        if (std::strcmp(c.peerHolds, "live") == 0) {
            peerLive << QString::fromLatin1(c.id);
        } else if (std::strcmp(c.peerHolds, "tomb") == 0) {
            peerTomb << QString::fromLatin1(c.id);
        }
    }
    SessionPeer peer(engine, clock);
    peer.send(std::make_shared<SyncSummaryMessage>(peerLive, peerTomb));
    ASSERT_TRUE(peer.waitFor("done"));

    ASSERT_EQ(peer.all<SyncEntriesMessage>().size(), 1u);
    const std::vector<Json>& sent = peer.all<SyncEntriesMessage>().front()->entries;
    for (const Case& c : cases) {
        const auto found =
            std::find_if(sent.begin(), sent.end(), [&](const Json& e) { return e["id"] == c.id; });
        EXPECT_EQ(found != sent.end(), c.sent) << c.id;
        if (found != sent.end()) {
            const ClipEntry entry = ClipEntry::fromJson(*found);
            EXPECT_EQ(entry.deleted, c.deletedHere) << c.id;
            EXPECT_EQ(entry.text.has_value(), !c.deletedHere) << c.id << ": a tombstone carries no text";
        }
    }
}

// Two engines that meet again after one of them deleted an entry both hold end with it deleted
// on both, without its text.
TEST_F(EntrySyncTest, ADeletionMadeApartReachesThePeerWhenTheyMeet) {
    Engine other(clock, QStringLiteral("other"));
    other.service.start();
    const ClipEntry shared = textMadeAgo(clock, QStringLiteral("shared"), 1000, QStringLiteral("both"));
    store(engine, shared);
    store(other, shared);
    ASSERT_EQ(await(engine.history.repository.softDelete(shared.id)), 1);

    ASSERT_TRUE(other.link(engine));
    ASSERT_TRUE(spinUntil([&] { return entryOf(other, shared.id)->deleted; }));
    EXPECT_FALSE(entryOf(other, shared.id)->text.has_value());
    EXPECT_TRUE(entryOf(engine, shared.id)->deleted);
}

// A remote text goes to the clipboard while it is less than 60 whole seconds old, and one
// stamped in the future too; the watcher is told to skip each write.
TEST_F(EntrySyncTest, OnlyFreshRemoteTextsReachTheClipboard) {
    struct Case {
        const char* name;
        std::int64_t ageMs;
        bool written;
    };
    const Case cases[] = {
        {"59 s old", 59'999, true},
        {"60 s old", 60'000, false},
        {"from the future", -5'000, true},
    };
    SessionPeer peer(engine, clock);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine.history.clipboard.writtenTexts.clear();
        const QString text = QString::fromLatin1(c.name);
        pushThenMarker(peer, {textMadeAgo(clock, text, c.ageMs, text)});
        const std::vector<QString> expected =
            c.written ? std::vector<QString>{text, "marker"} : std::vector<QString>{"marker"};
        EXPECT_EQ(engine.history.clipboard.writtenTexts, expected);
        ASSERT_TRUE(entryOf(engine, text).has_value());
    }
    EXPECT_EQ(engine.history.watcher.suppressed, 5);
}

// The same entry received twice changes the history once, so it is written to the clipboard once.
TEST_F(EntrySyncTest, TheSameEntryTwiceWritesTheClipboardOnce) {
    SessionPeer peer(engine, clock);
    const ClipEntry entry = textMadeAgo(clock, QStringLiteral("twice"), 1000, QStringLiteral("twice"));
    pushThenMarker(peer, {entry, entry});
    EXPECT_EQ(engine.history.clipboard.writtenTexts, (std::vector<QString>{"twice", "marker"}));
}

// A broadcast whose send fails on one link logs it, closes that link and still reaches the next.
TEST_F(EntrySyncTest, BroadcastFailingOnOneLinkReachesTheNext) {
    SessionPeer first(engine, clock, QStringLiteral("first"));
    SessionPeer second(engine, clock, QStringLiteral("second"));
    const auto conns = SyncServiceProbe::conns(engine.service);
    ASSERT_EQ(conns.size(), 2u);
    SyncServiceProbe::breakUnnoticed(*conns.front());

    const ClipEntry entry = textMadeAgo(clock, QStringLiteral("news"), 0, QStringLiteral("news"));
    await(engine.service.broadcastEntry(entry));
    ASSERT_TRUE(second.waitFor("clip"));
    EXPECT_EQ(second.all<ClipPushMessage>().front()->entry, entry.toJson());
    EXPECT_EQ(log.count(QStringLiteral("broadcast to 127.0.0.1 failed: session closed")), 1);
    ASSERT_TRUE(spinUntil([&] { return engine.service.peers().size() == 1; }));
    EXPECT_EQ(engine.service.peers().front().peerId, QStringLiteral("second"));
}

// A live broadcast of an image carries its file right behind it; that of a deleted image carries
// none.
TEST_F(EntrySyncTest, BroadcastOfAnImageCarriesItsFileUnlessDeleted) {
    SessionPeer peer(engine, clock);
    const QByteArray png = smallPng();
    const ClipEntry image = imageMadeAgo(clock, QStringLiteral("picture"), 0, png);
    await(engine.history.blobs.save(*image.blobRef, png));
    await(engine.service.broadcastEntry(image.copyWith(true, clock.nowMs())));
    await(engine.service.broadcastEntry(image));
    ASSERT_TRUE(peer.waitFor("blob-end"));
    EXPECT_EQ(peer.types(), QStringList({"summary", "clip", "clip", "blob-start", "blob-chunk", "blob-end"}));
}

// A capture made while nobody was linked reaches a peer through the summaries when it links.
TEST_F(EntrySyncTest, EntriesMadeWhileUnlinkedArriveWithTheSummaries) {
    Engine other(clock, QStringLiteral("other"));
    other.service.start();
    const ClipEntry entry = textMadeAgo(clock, QStringLiteral("offline"), 0, QStringLiteral("offline"));
    await(engine.service.broadcastEntry(entry)); // nobody to send it to
    store(engine, entry);
    ASSERT_TRUE(engine.link(other));
    ASSERT_TRUE(spinUntil([&] { return entryOf(other, entry.id).has_value(); }));
    EXPECT_EQ(other.history.clipboard.writtenTexts, std::vector<QString>{"offline"});
}
