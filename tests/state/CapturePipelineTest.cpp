#include "FakeWatcher.h"
#include "core/Hashing.h"
#include "core/Log.h"
#include "state/CapturePipeline.h"
#include "state/Registry.h"
#include "support/Await.h"
#include "support/TempDir.h"
#include "support/VirtualClock.h"

#include <QDir>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace brindle;
using test::await;
using test::spinUntil;

namespace {

class CapturePipelineTest : public ::testing::Test {
protected:
    void SetUp() override {
        setLogHook([this](const QString& line) { logged << line; });
        settings.update(AppSettings().copyWith(2, {}, {}, {}));
    }
    void TearDown() override {
        pipeline.stop();
        registry.dispose();
        setLogHook([](const QString&) {});
    }

    int rows() {
        auto count = registry.database().run([](SqliteConnection& c) {
            Statement s = c.prepare("SELECT count(*) FROM clip_entries");
            s.step();
            return s.integer(0);
        });
        return int(await(std::move(count)));
    }

    test::TempDir dir;
    test::VirtualClock clock;
    SettingsStore settings;
    test::FakeWatcher* watcher = nullptr;
    Registry registry{{QStringLiteral("dev"), dir.path(), &settings, &clock, [this](Clock&) {
                           auto made = std::make_unique<test::FakeWatcher>();
                           watcher = made.get();
                           return made;
                       }}};
    CapturePipeline pipeline{registry};
    QStringList logged;
};

ClipCapture textCapture(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return ClipCapture::fromText(text, sha256Hex(utf8), utf8.size());
}

} // namespace

TEST_F(CapturePipelineTest, StoresTextsAndDropsTheRepeat) {
    pipeline.start(false);
    QSignalSpy stored(&pipeline, &CapturePipeline::stored);
    watcher->copy(textCapture(QStringLiteral("one")));
    watcher->copy(textCapture(QStringLiteral("one")));
    watcher->copy(textCapture(QStringLiteral("two")));
    ASSERT_TRUE(spinUntil([&] { return stored.count() == 2; }));
    EXPECT_EQ(rows(), 2);
}

TEST_F(CapturePipelineTest, SavesTheImageBlobBeforeTheEntry) {
    pipeline.start(false);
    QSignalSpy stored(&pipeline, &CapturePipeline::stored);
    const QByteArray png("\x89PNG fake image bytes");
    const ClipCapture image = ClipCapture::fromImage(sha256Hex(png), png);
    watcher->copy(image);
    ASSERT_TRUE(spinUntil([&] { return stored.count() == 1; }));
    EXPECT_EQ(await(registry.blobStore().read(image.contentHash + QStringLiteral(".png"))), png);
}

TEST_F(CapturePipelineTest, AFailedBlobSaveLosesOnlyThatCapture) {
    pipeline.start(false);
    QSignalSpy stored(&pipeline, &CapturePipeline::stored);
    dir.write(QStringLiteral("blobs"), "a file where the folder should be");
    const QByteArray png("png");
    watcher->copy(ClipCapture::fromImage(sha256Hex(png), png));
    ASSERT_TRUE(spinUntil([&] { return logged.size() == 1; }));
    EXPECT_TRUE(logged[0].startsWith(QStringLiteral("capture pipeline error: cannot create "))) << logged[0].toStdString();
    watcher->copy(textCapture(QStringLiteral("next")));
    ASSERT_TRUE(spinUntil([&] { return stored.count() == 1; }));
    EXPECT_EQ(rows(), 1);
}

TEST_F(CapturePipelineTest, DisabledCaptureLogsAndCreatesNoWatcher) {
    pipeline.start(true);
    EXPECT_EQ(logged, QStringList{QStringLiteral("capture pipeline disabled (KESTREL_NO_CAPTURE=1)")});
    EXPECT_EQ(watcher, nullptr);
}

// Saves cut off by a crash left temporaries beside the settings and in the blob folder, and
// an image that no entry shows; starting clears them away, capture enabled or not.
TEST_F(CapturePipelineTest, StartingClearsWhatCutOffRunsLeft) {
    const QString orphan = QString(64, u'e') + QStringLiteral(".png");
    QDir().mkpath(dir.file(QStringLiteral("blobs")));
    for (const QString& name :
         {QStringLiteral("kestrel_app_settings.json.tmp"), QStringLiteral("device_id"),
          QStringLiteral("blobs/") + orphan, QStringLiteral("blobs/") + orphan + ".3f.tmp"}) {
        dir.write(name, "left behind");
    }
    pipeline.start(true);
    EXPECT_TRUE(spinUntil([&] { return QDir(dir.file(QStringLiteral("blobs"))).isEmpty(); }));
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("kestrel_app_settings.json.tmp"))));
    EXPECT_TRUE(QFile::exists(dir.file(QStringLiteral("device_id"))));
}

TEST_F(CapturePipelineTest, DisposingTheRegistryDisposesTheWatcher) {
    pipeline.start(false);
    QSignalSpy closed(watcher, &ClipboardWatcher::closed);
    registry.dispose();
    EXPECT_EQ(closed.count(), 1);
}

TEST_F(CapturePipelineTest, ChangingAHistoryLimitTrimsAtOnce) {
    pipeline.start(false);
    QSignalSpy stored(&pipeline, &CapturePipeline::stored);
    for (const char* text : {"a", "b"}) {
        watcher->copy(textCapture(QString::fromLatin1(text)));
    }
    ASSERT_TRUE(spinUntil([&] { return stored.count() == 2; }));

    QSignalSpy changed(&settings, &SettingsStore::changed);
    const auto hotkeyOnly = [](const AppSettings& s) {
        return s.copyWith({}, {}, HotkeySpec::parse(QStringLiteral("Ctrl+Alt+H"), {}), {});
    };
    await(registry.settingsActions().update(hotkeyOnly));
    await(registry.settingsActions().update(hotkeyOnly));
    EXPECT_EQ(changed.count(), 1) << "selecting the value already set changes nothing";
    EXPECT_EQ(rows(), 2);

    await(registry.settingsActions().update([](const AppSettings& s) { return s.copyWith(1, {}, {}, {}); }));
    EXPECT_EQ(rows(), 1);
}
