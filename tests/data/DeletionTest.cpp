#include "RepositoryFixture.h"
#include "data/BlobReclaimer.h"
#include "data/BlobStore.h"

#include <QDir>

namespace brindle::test {
namespace {

QString refOf(char digit) {
    return QString(64, QLatin1Char(digit)) + QStringLiteral(".png");
}

// A history with its blob folder, wired as the program wires them.
class DeletionTest : public RepositoryFixture {
protected:
    BlobStore blobs{dir.file(QStringLiteral("blobs"))};
    BlobReclaimer reclaimer{repository, blobs};

    void SetUp() override { QDir().mkpath(blobs.directory()); }

    void plant(const QString& name) { dir.write(QStringLiteral("blobs/") + name, "png"); }
    bool onDisk(const QString& name) const { return QFile::exists(blobs.fileOf(name)); }
    QStringList files() const {
        return QDir(blobs.directory()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    // Lets every queued statement and anything it set off finish.
    void settle() {
        for (int i = 0; i < 3; ++i) {
            await(repository.byId("sync"));
            QCoreApplication::processEvents();
        }
    }

    // Rows whose text, or whose full-text row, still holds `text`.
    std::int64_t holding(const QString& text) {
        return onDatabase([text](SqliteConnection& connection) {
            Statement rows =
                connection.prepare("SELECT (SELECT count(*) FROM clip_entries WHERE body_text = ?1) + "
                                   "(SELECT count(*) FROM clip_fts WHERE body = ?1)");
            rows.bind(1, text);
            rows.step();
            return rows.integer(0);
        });
    }
};

// The user deletes a password copied by accident: the row keeps what merging and sync need,
// and the text leaves the table and the full-text index.
TEST_F(DeletionTest, ATombstoneKeepsNoText) {
    ClipEntry secret = textEntry("s", Hlc{5, 1, "n"}, "hunter2-password");
    secret.pinned = true;
    secret.pinnedAt = 7;
    store({secret});
    clock.setNow(9000);
    EXPECT_EQ(await(repository.softDelete("s")), 1);
    EXPECT_EQ(holding("hunter2-password"), 0);
    const ClipEntry tomb = *row("s");
    EXPECT_FALSE(tomb.text);
    EXPECT_EQ(dumpJson(tomb.toJson()), dumpJson(secret.copyWith(true, 9000).toJson()))
        << "id, timestamps, type, hash, pin state and deletion time stay";
    EXPECT_TRUE(await(repository.history(QStringLiteral("hunter2"))).empty());
}

// "Clear unpinned history" leaves no unpinned text behind, however much there is.
TEST_F(DeletionTest, ClearingDropsEveryUnpinnedText) {
    std::vector<ClipEntry> rows;
    for (int i = 0; i < 30; ++i) {
        rows.push_back(textEntry(QStringLiteral("e%1").arg(i), Hlc{i, 0, "n"},
                                 QStringLiteral("long text %1 ").arg(i).repeated(2000)));
    }
    rows[3].pinned = true;
    store(rows);
    EXPECT_EQ(await(repository.clearUnpinned()), 29);
    const auto left = onDatabase([](SqliteConnection& connection) {
        Statement texts = connection.prepare("SELECT id FROM clip_entries WHERE body_text IS NOT NULL");
        QStringList ids;
        while (texts.step()) {
            ids << texts.text(0);
        }
        return ids;
    });
    EXPECT_EQ(left, QStringList{"e3"});
    EXPECT_EQ(holding(rows[5].text.value()), 0);
}

// Tombstones written by older builds still hold their text; the start-up sweep drops it.
TEST_F(DeletionTest, TheSweepDropsTextThatTombstonesStillHold) {
    ClipEntry old = textEntry("old", Hlc{1, 0, "n"}, "deleted long ago");
    old.deleted = true;
    store({old, textEntry("live", Hlc{2, 0, "n"}, "still here")});
    await(reclaimer.sweep());
    EXPECT_FALSE(row("old")->text);
    EXPECT_EQ(holding("deleted long ago"), 0);
    EXPECT_EQ(row("live")->text, "still here");
}

// An image file goes when its last live entry goes, whichever way: a delete, a clear, a
// merged tombstone or a trim; a file that another live entry shows stays.
TEST_F(DeletionTest, AnImageLeavesWithItsLastLiveEntry) {
    const QString shared = refOf('1');
    const QString pinned = refOf('2');
    const QString cleared = refOf('3');
    const QString merged = refOf('4');
    const QString trimmed = refOf('5');
    ClipEntry pinnedEntry = imageEntry("p", Hlc{2, 0, "n"}, pinned);
    pinnedEntry.pinned = true;
    store({imageEntry("a", Hlc{1, 0, "n"}, shared), imageEntry("b", Hlc{3, 0, "n"}, shared), pinnedEntry,
           imageEntry("c", Hlc{8, 0, "n"}, cleared), imageEntry("m", Hlc{5, 0, "n"}, merged),
           imageEntry("t", Hlc{6, 0, "n"}, trimmed)});
    for (const QString& ref : {shared, pinned, cleared, merged, trimmed}) {
        plant(ref);
    }

    EXPECT_EQ(await(repository.softDelete("a")), 1);
    EXPECT_TRUE(onDisk(shared)) << "entry b still shows it";
    EXPECT_EQ(await(repository.softDelete("b")), 1);
    EXPECT_FALSE(onDisk(shared));

    ClipEntry remoteTomb = imageEntry("m", Hlc{5, 0, "n"}, merged).copyWith(true, 10);
    EXPECT_TRUE(await(repository.applyRemote(remoteTomb)));
    EXPECT_FALSE(onDisk(merged));

    retention.maxEntries = 2; // keeps c and newer, the newest unpinned live entries
    store({imageEntry("newer", Hlc{7, 0, "n"}, refOf('6'))});
    await(repository._trim());
    EXPECT_FALSE(onDisk(trimmed));

    EXPECT_EQ(await(repository.clearUnpinned()), 5);
    EXPECT_FALSE(onDisk(cleared));
    EXPECT_TRUE(onDisk(pinned)) << "pinned entries are not cleared";
}

// The same image is copied again while its old entry is deleted: the capture holds the name
// from its save until its entry is stored, so the file survives; had nothing stored it, the
// file goes when the hold ends.
TEST_F(DeletionTest, AHeldImageSurvivesTheDeletionOfItsOldEntry) {
    const QString ref = refOf('a');
    store({imageEntry("old", Hlc{1, 0, "n"}, ref)});
    plant(ref);
    {
        const BlobStore::Hold capture = blobs.hold(ref);
        EXPECT_EQ(await(repository.softDelete("old")), 1);
        EXPECT_TRUE(onDisk(ref)) << "removed under a capture that is saving it";
        ASSERT_TRUE(await(repository.addCaptured(ClipType::image, ref.left(64), std::nullopt, ref, 3)));
    }
    settle();
    EXPECT_TRUE(onDisk(ref)) << "the new entry shows it";

    const QString lone = refOf('b');
    store({imageEntry("lone", Hlc{2, 0, "n"}, lone)});
    plant(lone);
    {
        const BlobStore::Hold capture = blobs.hold(lone);
        EXPECT_EQ(await(repository.softDelete("lone")), 1);
        EXPECT_TRUE(onDisk(lone));
    }
    EXPECT_TRUE(spinUntil([&] { return !onDisk(lone); })) << "the hold ended and no live entry shows it";
}

// At start-up, files of no live entry and temporaries of cut-off saves go; files of live
// entries, files of other forms and the temporaries of a save under way stay.
TEST_F(DeletionTest, TheSweepRemovesWhatNoLiveEntryNeeds) {
    const QString live = refOf('1');
    const QString tombstoned = refOf('2');
    const QString orphan = refOf('3');
    const QString saving = refOf('4');
    ClipEntry tomb = imageEntry("t", Hlc{2, 0, "n"}, tombstoned);
    tomb.deleted = true;
    store({imageEntry("l", Hlc{1, 0, "n"}, live), tomb});
    for (const QString& name : {live, tombstoned, orphan, live + ".0a1b2c.tmp", orphan + ".tmp",
                                saving + ".99ff.tmp", QStringLiteral("notes.txt"), live + ".tmp.bak"}) {
        plant(name);
    }
    const BlobStore::Hold underWay = blobs.hold(saving);
    await(reclaimer.sweep());
    EXPECT_EQ(files(), (QStringList{live, live + ".tmp.bak", saving + ".99ff.tmp", "notes.txt"}));
}

// The store itself refuses to discard anything but its own files.
TEST_F(DeletionTest, DiscardTouchesOnlyBlobsAndTheirTemporaries) {
    dir.write(QStringLiteral("outside.png"), "x");
    plant(QStringLiteral("notes.txt"));
    blobs.discard({QStringLiteral("../outside.png"), QStringLiteral("notes.txt"), QStringLiteral("..")});
    EXPECT_TRUE(QFile::exists(dir.file(QStringLiteral("outside.png"))));
    EXPECT_EQ(files(), QStringList{"notes.txt"});
}

} // namespace
} // namespace brindle::test
