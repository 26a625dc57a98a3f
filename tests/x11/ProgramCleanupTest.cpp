#include "support/Await.h"
#include "support/DatabaseRows.h"
#include "support/RunningProgram.h"
#include "support/TempDir.h"
#include "support/Xclip.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <gtest/gtest.h>

using namespace brindle;

namespace {

QByteArray pngOf(QColor colour) {
    QImage image(48, 24, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

QStringList blobFiles(const test::TempDir& dir) {
    return QDir(dir.file(QStringLiteral("blobs"))).entryList(QDir::Files | QDir::Hidden);
}

} // namespace

// A settings file asking for 200 billion days of history: copies are kept, not trimmed away
// by an age limit that wrapped round to a negative one.
TEST(ProgramCleanup, AHugeRetentionKeepsTheCopies) {
    test::TempDir dir;
    dir.write(QStringLiteral("kestrel_app_settings.json"), R"({"retentionDays":200000000000})");
    test::RunningProgram program(dir.path());

    test::xclipCopy("kept for ever, first");
    ASSERT_TRUE(test::spinUntil(
        [&] { return test::rowsIn(program.databasePath(), "body_text = 'kept for ever, first'") == 1; }));
    test::xclipCopy("kept for ever, second");
    EXPECT_TRUE(test::spinUntil(
        [&] { return test::rowsIn(program.databasePath(), "body_text LIKE 'kept for ever, %'") == 2; }));
    EXPECT_EQ(program.stop(), 0);
}

// With room for one entry, a second image trims the first, and the first image's file leaves
// the blob folder with it.
TEST(ProgramCleanup, ATrimmedImageLeavesTheBlobFolder) {
    test::TempDir dir;
    dir.write(QStringLiteral("kestrel_app_settings.json"), R"({"maxEntries":1})");
    test::RunningProgram program(dir.path());

    test::xclipCopy(pngOf(QColor(200, 30, 30)), QStringLiteral("image/png"));
    ASSERT_TRUE(test::spinUntil([&] { return test::rowsIn(program.databasePath(), "type = 'image'") == 1; }));
    const QStringList before = blobFiles(dir);
    ASSERT_EQ(before.size(), 1);
    const std::string stillFirst = "blob_ref = '" + before.first().toStdString() + "'";
    test::xclipCopy(pngOf(QColor(30, 200, 30)), QStringLiteral("image/png"));
    ASSERT_TRUE(test::spinUntil([&] {
        return test::rowsIn(program.databasePath(), "type = 'image'") == 1 &&
               test::rowsIn(program.databasePath(), stillFirst.c_str()) == 0;
    }));
    EXPECT_TRUE(test::spinUntil([&] { return !blobFiles(dir).contains(before.first()); }))
        << "blob files: " << blobFiles(dir).join(u' ').toStdString();
    EXPECT_EQ(blobFiles(dir).size(), 1);
    EXPECT_EQ(program.stop(), 0);
}

// A run cut off during saves left temporaries, and an image file that no entry shows; the
// next start clears them away and keeps everything else.
TEST(ProgramCleanup, StartingClearsWhatCutOffRunsLeft) {
    test::TempDir dir;
    QDir().mkpath(dir.file(QStringLiteral("blobs")));
    const QString orphan = QString(64, u'c') + QStringLiteral(".png");
    dir.write(QStringLiteral("blobs/") + orphan, "no entry shows this");
    dir.write(QStringLiteral("blobs/") + orphan + QStringLiteral(".5e7a1c.tmp"), "half an image");
    dir.write(QStringLiteral("blobs/notes.txt"), "not ours to judge");
    dir.write(QStringLiteral("kestrel_app_settings.json"), R"({"maxEntries":50})");
    dir.write(QStringLiteral("kestrel_app_settings.json.tmp"), R"({"maxEnt)");
    test::RunningProgram program(dir.path());

    EXPECT_TRUE(test::spinUntil([&] { return blobFiles(dir) == QStringList{"notes.txt"}; }))
        << "blob files: " << blobFiles(dir).join(u' ').toStdString();
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("kestrel_app_settings.json.tmp"))));
    EXPECT_TRUE(QFile::exists(dir.file(QStringLiteral("kestrel_app_settings.json"))));
    EXPECT_EQ(program.stop(), 0);
}
