#include "data/BlobStore.h"

#include "core/Errors.h"
#include "core/Hashing.h"
#include "support/Await.h"
#include "support/TempDir.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace brindle;
using test::await;

namespace {

const QString kRef = QString(64, u'a') + QStringLiteral(".png");

class BlobStoreTest : public ::testing::Test {
protected:
    QStringList files() const { return QDir(store.directory()).entryList(QDir::Files); }

    test::TempDir dir;
    BlobStore store{dir.file(QStringLiteral("blobs"))};
};

template <typename E> QString failure(QCoro::Task<> task) {
    try {
        await(std::move(task));
    } catch (const E& e) {
        return e.message();
    }
    return QStringLiteral("no failure");
}

} // namespace

TEST_F(BlobStoreTest, SavesReadsAndReplacesWithoutLeavingTemporaries) {
    EXPECT_FALSE(await(store.read(kRef)));
    await(store.save(kRef, "first"));
    await(store.save(kRef, "second"));
    EXPECT_EQ(await(store.read(kRef)), QByteArray("second"));
    EXPECT_TRUE(await(store.exists(kRef)));
    EXPECT_EQ(files(), QStringList{kRef});
}

// Each name exists as a file, so only its form can make the store refuse it: exists, read
// and save all refuse the same names, and nothing is written.
TEST_F(BlobStoreTest, RefusesNamesThatAreNotLowerCaseHashes) {
    const QString bad[] = {QString(64, u'A') + QStringLiteral(".png"),
                           QString(63, u'a') + QStringLiteral(".png"),
                           QString(64, u'a') + QStringLiteral(".PNG"),
                           QStringLiteral("../") + kRef,
                           QStringLiteral("sub/") + kRef,
                           kRef + QStringLiteral("\n"),
                           QStringLiteral("notes.txt")};
    QDir().mkpath(store.directory() + QStringLiteral("/sub"));
    for (const QString& ref : bad) {
        dir.write(QStringLiteral("blobs/") + ref, "planted");
    }
    const QStringList planted = files();
    for (const QString& ref : bad) {
        SCOPED_TRACE(ref.toStdString());
        EXPECT_FALSE(BlobStore::isValidRef(ref));
        EXPECT_FALSE(await(store.exists(ref)));
        EXPECT_FALSE(await(store.read(ref)));
        EXPECT_FALSE(await(store.open(ref)));
        EXPECT_EQ(failure<ArgumentError>(store.save(ref, "x")), QStringLiteral("invalid blob ref: ") + ref);
        EXPECT_THROW(store.write(ref), ArgumentError);
    }
    EXPECT_EQ(files(), planted);
    EXPECT_EQ(dir.read(kRef), "planted") << "nothing written outside the folder";
    EXPECT_EQ(dir.read(QStringLiteral("blobs/sub/") + kRef), "planted");
}

TEST_F(BlobStoreTest, AcceptsExactlyFiftyMebibytes) {
    await(store.save(kRef, QByteArray(BlobStore::kMaxBytes, 'x')));
    EXPECT_EQ(failure<ArgumentError>(store.save(kRef, QByteArray(BlobStore::kMaxBytes + 1, 'x'))),
              QStringLiteral("blob too large: 52428801"));
}

// A capture and a transfer can save one image at the same moment; each must land whole.
TEST_F(BlobStoreTest, OverlappingSavesOfOneNameNeverMix) {
    const QByteArray a(4 * 1024 * 1024, 'a');
    const QByteArray b(4 * 1024 * 1024, 'b');
    auto first = store.save(kRef, a);
    auto second = store.save(kRef, b);
    await(std::move(first));
    await(std::move(second));
    const QByteArray stored = *await(store.read(kRef));
    EXPECT_TRUE(stored == a || stored == b);
    EXPECT_EQ(files(), QStringList{kRef});
}

// Opened to be sent, an image comes with its length and digest, at its start; it is read in
// blocks, so it is larger than one here.
TEST_F(BlobStoreTest, OpensWithTheDigestOfTheContent) {
    EXPECT_FALSE(await(store.open(kRef)));
    const QByteArray bytes(600 * 1024 + 5, 'x');
    await(store.save(kRef, bytes));
    const std::optional<BlobStore::OpenBlob> blob = await(store.open(kRef));
    ASSERT_TRUE(blob);
    EXPECT_EQ(blob->size, bytes.size());
    EXPECT_EQ(blob->sha, sha256Hex(bytes));
    EXPECT_TRUE(blob->file->readAll() == bytes);
}

// An image that arrives in pieces takes its name only when committed, keeps its temporary file
// through a clean-up that runs meanwhile, and leaves nothing when dropped uncommitted.
TEST_F(BlobStoreTest, AnImageWrittenInPiecesTakesItsNameOnlyWhenCommitted) {
    {
        BlobStore::Writer dropped = store.write(kRef);
        dropped.append("half");
        EXPECT_EQ(files().size(), 1);
    }
    EXPECT_EQ(files(), QStringList{});

    BlobStore::Writer writer = store.write(kRef);
    writer.append("first ");
    store.discard(files());
    writer.append("second");
    EXPECT_FALSE(await(store.exists(kRef)));
    EXPECT_EQ(writer.digest(), sha256Hex("first second"));
    await(writer.commit());
    EXPECT_EQ(await(store.read(kRef)), QByteArray("first second"));
    EXPECT_EQ(files(), QStringList{kRef});
}

TEST_F(BlobStoreTest, AFailedWriteReportsTheError) {
    dir.write(QStringLiteral("blobs"), "a file where the folder should be");
    EXPECT_TRUE(failure<IoError>(store.save(kRef, "x")).startsWith(QStringLiteral("cannot create ")));
    EXPECT_THROW(store.write(kRef), IoError);
}
