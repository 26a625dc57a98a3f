#include "sync/PairedStore.h"

#include "core/Errors.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace brindle;
using brindle::test::TempDir;

namespace {

const QString kFile = QString::fromLatin1(PairedStore::kFileName);

PairedDevice device(const char* id, const char* name, std::int64_t added, const char* pub = "ab") {
    return PairedDevice{QString::fromLatin1(id),
                        QString::fromLatin1(name),
                        QString::fromLatin1(pub),
                        added,
                        std::nullopt,
                        std::nullopt};
}

QStringList idsOf(const PairedStore& store) {
    QStringList ids;
    for (const PairedDevice& d : store.all()) {
        ids << d.id;
    }
    return ids;
}

PairedStore loaded(const TempDir& dir, const QByteArray& content) {
    dir.write(kFile, content);
    PairedStore store(dir.path());
    store.load();
    return store;
}

} // namespace

// What a file loads as: duplicates by name keep the newest pairing, damage keeps what came
// before it, and elements that are not objects are skipped.
TEST(PairedStore, LoadsTheFile) {
    const struct {
        const char* name;
        QByteArray content;
        QStringList ids;
    } cases[] = {
        {"same name: the later pairing stays",
         R"([{"id":"a","nm":"pc","pub":"01","added":1000},{"id":"b","nm":"pc","pub":"02","added":2000}])",
         {"b"}},
        {"same name, same time: the first stays",
         R"([{"id":"a","nm":"pc","pub":"01","added":1000},{"id":"b","nm":"pc","pub":"02","added":1000}])",
         {"a"}},
        {"names keep the order they first appeared in",
         R"([{"id":"a","nm":"pc","pub":"01","added":1},{"id":"b","nm":"phone","pub":"02","added":1},)"
         R"({"id":"c","nm":"pc","pub":"03","added":5}])",
         {"c", "b"}},
        {"not objects are skipped", R"([1,"x",null,{"id":"a","nm":"pc","pub":"01","added":1}])", {"a"}},
        {"a bad member ends the load, keeping what came before",
         R"([{"id":"a","nm":"pc","pub":"01","added":1},{"id":"b","nm":"tab","pub":2,"added":1},)"
         R"({"id":"c","nm":"tv","pub":"03","added":1}])",
         {"a"}},
        {"damage skips the de-duplication",
         R"([{"id":"a","nm":"pc","pub":"01","added":1},{"id":"b","nm":"pc","pub":"02","added":2},{"id":"c"}])",
         {"a", "b"}},
        {"a time out of range ends the load",
         R"([{"id":"a","nm":"pc","pub":"01","added":1},{"id":"b","nm":"tv","pub":"02","added":8640000000000001}])",
         {"a"}},
        {"invalid JSON", R"([{"id":"a",)", {}},
        {"not an array", R"({"id":"a","nm":"pc","pub":"01","added":1})", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        EXPECT_EQ(idsOf(loaded(dir, c.content)), c.ids);
    }
}

// Without a file the list is empty and nothing is written.
TEST(PairedStore, AMissingFileIsAnEmptyList) {
    TempDir dir;
    PairedStore store(dir.path());
    store.load();
    EXPECT_TRUE(store.all().isEmpty());
    EXPECT_FALSE(QFile::exists(dir.file(kFile)));
}

// A device without "seen" and "addr" is written with both as null, and reads back without them.
TEST(PairedStore, WritesAbsentMembersAsNull) {
    TempDir dir;
    PairedStore store(dir.path());
    store.upsert(device("a", "pc", 1000, "AB01"));
    PairedDevice seen = device("b", "phone", 2000);
    seen.seenMs = 3000;
    seen.addr = QStringLiteral("relay:b");
    store.upsert(seen);
    EXPECT_EQ(dir.read(kFile),
              R"([{"id":"a","nm":"pc","pub":"AB01","added":1000,"seen":null,"addr":null},)"
              R"({"id":"b","nm":"phone","pub":"ab","added":2000,"seen":3000,"addr":"relay:b"}])");
    EXPECT_FALSE(QFile::exists(dir.file(kFile + QStringLiteral(".tmp"))));

    PairedStore again(dir.path());
    again.load();
    const PairedDevice first = again.all().at(0);
    EXPECT_FALSE(first.seenMs.has_value());
    EXPECT_FALSE(first.addr.has_value());
    EXPECT_EQ(again.all().at(1).seenMs, 3000);
    EXPECT_EQ(again.all().at(1).addr, QStringLiteral("relay:b"));
}

// An upsert replaces the device with the same ID and drops another device of the same name;
// the upserted device goes to the end.
TEST(PairedStore, UpsertKeepsIdsAndNamesUnique) {
    TempDir dir;
    PairedStore store(dir.path());
    store.upsert(device("a", "pc", 1));
    store.upsert(device("b", "phone", 1));
    store.upsert(device("c", "tv", 1));
    store.upsert(device("a", "laptop", 2));
    EXPECT_EQ(idsOf(store), (QStringList{"b", "c", "a"}));
    store.upsert(device("d", "phone", 3));
    EXPECT_EQ(idsOf(store), (QStringList{"c", "a", "d"}));

    PairedStore again(dir.path());
    again.load();
    EXPECT_EQ(idsOf(again), (QStringList{"c", "a", "d"}));
}

// Removing a device rewrites the file without it, which also repairs a damaged file.
TEST(PairedStore, RemoveRewritesTheFile) {
    TempDir dir;
    PairedStore store = loaded(dir, R"([{"id":"a","nm":"pc","pub":"01","added":1},{"id":"b","nm":"tv"}])");
    store.upsert(device("c", "phone", 2));
    store.remove(QStringLiteral("a"));
    PairedStore again(dir.path());
    again.load();
    EXPECT_EQ(idsOf(again), (QStringList{"c"}));
}

// Look-ups: by key ignoring case, by ID exactly.
TEST(PairedStore, FindsDevicesByKeyAndId) {
    TempDir dir;
    PairedStore store(dir.path());
    store.upsert(device("a", "pc", 1, "ABCDEF"));
    ASSERT_TRUE(store.byPubHex(QStringLiteral("abcdef")).has_value());
    EXPECT_EQ(store.byPubHex(QStringLiteral("abcdef"))->id, QStringLiteral("a"));
    EXPECT_FALSE(store.byPubHex(QStringLiteral("abcde0")).has_value());
    EXPECT_TRUE(store.byDeviceId(QStringLiteral("a")).has_value());
    EXPECT_FALSE(store.byDeviceId(QStringLiteral("A")).has_value());
}

// A write that cannot happen fails to the caller and leaves the previous file in place.
TEST(PairedStore, AFailedWriteKeepsThePreviousFile) {
    TempDir dir;
    PairedStore store(dir.path());
    store.upsert(device("a", "pc", 1));
    const QByteArray before = dir.read(kFile);
    // A folder where the temporary file should go makes the write fail.
    QDir(dir.path()).mkdir(kFile + QStringLiteral(".tmp"));
    EXPECT_THROW(store.upsert(device("b", "tv", 2)), IoError);
    EXPECT_EQ(dir.read(kFile), before);
}
