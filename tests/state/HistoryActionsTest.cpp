#include "FakeWatcher.h"
#include "core/Clock.h"
#include "core/Hashing.h"
#include "platform/FakeClipboardBackend.h"
#include "state/Registry.h"
#include "support/Await.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>

using namespace brindle;
using test::await;

namespace {

QByteArray pngOf(QSize size) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(QColor(0x20, 0x80, 0xC0));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

ClipEntry imageEntry(const QString& blobRef) {
    ClipEntry entry;
    entry.id = QStringLiteral("01HZZZZZZZZZZZZZZZZZZZZZZZ");
    entry.type = ClipType::image;
    entry.blobRef = blobRef;
    return entry;
}

// The history panel's actions on a registry whose clipboard is a fake the test owns, so what
// the program writes can be checked even after the registry has let go of its watcher.
class HistoryActionsTest : public ::testing::Test {
protected:
    HistoryActionsTest() {
        registry = std::make_unique<Registry>(Registry::Inputs{
            QStringLiteral("actions-test"), dir.path(), &settings, &SystemClock::instance(), [this](Clock&) {
                auto made = std::make_unique<test::FakeWatcher>();
                made->backend = &clipboard;
                return made;
            }});
    }

    // An image entry whose file is a pipe: reading it waits until the test feeds it `png`, so
    // the test decides what happens while the copy reads the image.
    ClipEntry imageReadOnRelease(const QByteArray& png) {
        const QString ref = sha256Hex(png) + QStringLiteral(".png");
        EXPECT_TRUE(QDir().mkpath(registry->blobStore().directory()));
        pipePath = registry->blobStore().fileOf(ref);
        EXPECT_EQ(::mkfifo(QFile::encodeName(pipePath).constData(), 0600), 0);
        return imageEntry(ref);
    }

    void releaseImage(const QByteArray& png) {
        QFile pipe(pipePath);
        ASSERT_TRUE(pipe.open(QIODevice::WriteOnly)) << pipe.errorString().toStdString();
        ASSERT_EQ(pipe.write(png), png.size());
    }

    test::LogCapture log;
    test::TempDir dir;
    SettingsStore settings;
    test::FakeClipboardBackend clipboard;
    std::unique_ptr<Registry> registry;
    QString pipePath;
};

// What becomes of the registry while a copied image is still being read from its file.
enum class DuringRead { nothing, disposed, destroyed };

class CopyDuringReadTest : public HistoryActionsTest, public ::testing::WithParamInterface<DuringRead> {};

// Quitting while an image is read for a copy: the copy stops quietly instead of writing through
// the watcher and registry that are gone; left alone, the same copy writes the image.
TEST_P(CopyDuringReadTest, ACopyOutlivingItsRegistryWritesNothing) {
    const QByteArray png = pngOf(QSize(31, 17));
    const ClipEntry entry = imageReadOnRelease(png);

    auto copying = registry->historyActions().copy(entry);
    ASSERT_FALSE(copying.isReady()) << "the copy did not wait for the image";
    if (GetParam() == DuringRead::disposed) {
        registry->dispose();
    } else if (GetParam() == DuringRead::destroyed) {
        registry.reset();
    }
    releaseImage(png);
    await(std::move(copying));

    const std::size_t expectedWrites = GetParam() == DuringRead::nothing ? 1 : 0;
    ASSERT_EQ(clipboard.writtenImages.size(), expectedWrites);
    if (expectedWrites) {
        EXPECT_EQ(clipboard.writtenImages[0], png);
    }
}

std::string registryFate(const ::testing::TestParamInfo<DuringRead>& info) {
    switch (info.param) {
    case DuringRead::nothing:
        return "LeftAlone";
    case DuringRead::disposed:
        return "Disposed";
    case DuringRead::destroyed:
        return "Destroyed";
    }
    return {};
}

INSTANTIATE_TEST_SUITE_P(Quit, CopyDuringReadTest,
                         ::testing::Values(DuringRead::nothing, DuringRead::disposed, DuringRead::destroyed),
                         registryFate);

// Copying back an image whose file is gone writes nothing, fails nothing (the popup hides as
// after any copy) and says so in one log line.
TEST_F(HistoryActionsTest, AnImageWhoseFileIsGoneIsLoggedOnce) {
    const ClipEntry entry = imageEntry(sha256Hex("never stored") + QStringLiteral(".png"));

    await(registry->historyActions().copy(entry));

    EXPECT_TRUE(clipboard.writtenImages.empty());
    ASSERT_EQ(log.lines().size(), 1) << log.lines().join(u'\n').toStdString();
    EXPECT_EQ(log.lines()[0],
              QStringLiteral("copy skipped: the image file of entry %1 is missing").arg(entry.id));
}

} // namespace
