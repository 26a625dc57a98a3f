#include "state/CapturePipeline.h"

#include "FakeWatcher.h"
#include "core/Errors.h"
#include "core/Hashing.h"
#include "core/Log.h"
#include "platform/FakeClipboardBackend.h"
#include "platform/PollingClipboardWatcher.h"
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
    EXPECT_TRUE(logged[0].startsWith(QStringLiteral("capture pipeline error: cannot create ")))
        << logged[0].toStdString();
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

namespace {

// The real watcher on a clipboard held in memory, and the history panel's copy action: the
// program's own writes meet the user's copies on the way to the history.
class OwnWritesTest : public ::testing::Test {
protected:
    void SetUp() override {
        setLogHook([](const QString&) {});
        pipeline.start(false);
    }
    void TearDown() override {
        pipeline.stop();
        registry.dispose();
    }

    // Another program copies, and the platform reports it at once.
    void userCopies(const QString& text) {
        backend->copy(text, std::nullopt, true);
        QCoreApplication::processEvents();
    }

    // The program puts a text entry back on the clipboard.
    void copyBack(const QString& text) {
        ClipEntry entry;
        entry.text = text;
        await(registry.historyActions().copy(entry));
    }

    // Copies a new marker and waits until it is stored, so every copy before it has been
    // handled; yields the history without the markers.
    std::vector<QString> historyUpToMarker() {
        const QString marker = QStringLiteral("marker %1").arg(++_markers);
        userCopies(marker);
        EXPECT_TRUE(spinUntil([&] {
            const auto texts = history();
            return !texts.empty() && texts.back() == marker;
        }));
        auto texts = history();
        std::erase_if(texts, [](const QString& text) { return text.startsWith(QStringLiteral("marker ")); });
        return texts;
    }

    std::vector<QString> history() {
        auto read = registry.database().run([](SqliteConnection& c) {
            Statement s = c.prepare("SELECT body_text FROM clip_entries ORDER BY rowid");
            std::vector<QString> texts;
            while (s.step()) {
                texts.push_back(s.text(0));
            }
            return texts;
        });
        return await(std::move(read));
    }

    test::TempDir dir;
    test::VirtualClock clock;
    SettingsStore settings;
    test::FakeClipboardBackend* backend = nullptr;
    Registry registry{{QStringLiteral("dev"), dir.path(), &settings, &clock, [this](Clock& c) {
                           auto owned = std::make_unique<test::FakeClipboardBackend>();
                           backend = owned.get();
                           return std::make_unique<PollingClipboardWatcher>(std::move(owned), c);
                       }}};
    CapturePipeline pipeline{registry};

private:
    int _markers = 0;
};

constexpr Millis elevenMinutes{11 * 60 * 1000};

} // namespace

// A copy-back the clipboard refuses leaves nothing pending: the user's next copy is stored.
TEST_F(OwnWritesTest, ARefusedCopyBackDoesNotSwallowTheNextCopy) {
    userCopies(QStringLiteral("from history"));
    backend->refuseWrites = true;
    EXPECT_THROW(copyBack(QStringLiteral("from history")), Error);
    userCopies(QStringLiteral("next copy"));
    EXPECT_EQ(historyUpToMarker(),
              (std::vector<QString>{QStringLiteral("from history"), QStringLiteral("next copy")}));
}

// The user copying something else right after a copy-back: the user's copy is stored and the
// program's write is not (the entry is old enough that a capture of it would be stored again).
TEST_F(OwnWritesTest, ACopyRightAfterACopyBackIsStoredAndTheCopyBackIsNot) {
    userCopies(QStringLiteral("from history"));
    clock.advance(elevenMinutes);
    copyBack(QStringLiteral("from history"));
    userCopies(QStringLiteral("user copy"));
    EXPECT_EQ(historyUpToMarker(),
              (std::vector<QString>{QStringLiteral("from history"), QStringLiteral("user copy")}));
}

// Once the copy-back is a few seconds old, the user copying the same text is an ordinary copy,
// which the duplicate rule keeps when the entry is older than ten minutes and drops otherwise.
TEST_F(OwnWritesTest, TheSameTextCopiedLaterIsAnOrdinaryCopy) {
    struct Case {
        const char* name;
        QString text;
        Millis entryAge;
        long stored;
    };
    const Case cases[] = {
        {"entry older than ten minutes", QStringLiteral("old entry"), elevenMinutes, 2},
        {"entry of a minute ago", QStringLiteral("recent entry"), Millis(60'000), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        userCopies(c.text);
        historyUpToMarker(); // stored, and stamped, before the clock moves on
        clock.advance(c.entryAge);
        copyBack(c.text);
        QCoreApplication::processEvents();
        clock.advance(ClipboardWatchOptions{}.ownWriteWindow + Millis(1));
        userCopies(c.text);
        const auto texts = historyUpToMarker();
        EXPECT_EQ(std::count(texts.begin(), texts.end(), c.text), c.stored);
    }
}
