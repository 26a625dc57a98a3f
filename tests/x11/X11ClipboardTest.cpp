#include "core/ClipLimits.h"
#include "core/Hashing.h"
#include "platform/ClipboardBackend.h"
#include "platform/ClipboardWatcher.h"
#include "platform/PngCodec.h"
#include "platform/linux/QtClipboardBackend.h"
#include "support/Await.h"
#include "support/LogCapture.h"
#include "support/TestPaths.h"
#include "support/VirtualClock.h"
#include "support/Xclip.h"

#include <QBuffer>
#include <QImage>
#include <QProcess>
#include <algorithm>
#include <gtest/gtest.h>

namespace brindle {
namespace {

// The platform watcher on a real X11 clipboard, with xclip, a second Qt program and an owner that
// never answers as the other applications. The watcher's clock is virtual and never advanced
// (except where a test says so): every capture here comes from X11's change report, not from
// the 500 ms timer, and no read is given up for its deadline.
class X11ClipboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        watcher = createPlatformWatcher(clock);
        ASSERT_NE(watcher->clipboardBackend(), nullptr);
        QObject::connect(watcher.get(), &ClipboardWatcher::captured,
                         [this](const ClipCapture& capture) { captures.push_back(capture); });
    }

    void TearDown() override { watcher.reset(); }

    bool waitForCaptures(std::size_t count) {
        return test::spinUntil([&] { return captures.size() >= count; });
    }

    // Copies a text that must be captured next: whatever was to come before it has come.
    void copyMarker() {
        const std::size_t before = captures.size();
        test::xclipCopy("marker");
        ASSERT_TRUE(
            test::spinUntil([&] { return captures.size() > before && captures.back().text == "marker"; }));
    }

    std::vector<QString> texts() const {
        std::vector<QString> out;
        for (const auto& c : captures) {
            out.push_back(c.text.value_or(QStringLiteral("<image>")));
        }
        return out;
    }

    // Whether the marker is all that was captured. A change is read when its turn comes, so the
    // read of the program's own write may already find the marker, which then comes twice (the
    // history drops the second as a duplicate); only some other capture is a fault.
    bool capturedOnlyTheMarker() const {
        const std::vector<QString> all = texts();
        return !all.empty() && std::ranges::all_of(all, [](const QString& text) { return text == "marker"; });
    }

    // A second program that owns the clipboard with the given "type=value" targets.
    std::unique_ptr<QProcess>
    startOwner(const QStringList& targets,
               const QString& program = test::helperProgram(QStringLiteral("x11_clip_owner"))) {
        auto owner = std::make_unique<QProcess>();
        owner->start(program, targets);
        EXPECT_TRUE(owner->waitForStarted(10'000));
        EXPECT_TRUE(test::spinUntil([&] { return owner->canReadLine(); }))
            << "the owner never took the clipboard";
        EXPECT_EQ(owner->readLine().trimmed(), "owned");
        return owner;
    }

    test::LogCapture log;
    test::VirtualClock clock;
    std::unique_ptr<ClipboardWatcher> watcher;
    std::vector<ClipCapture> captures;
};

RgbaImage gradient(int width, int height) {
    RgbaImage image{width, height, QByteArray(width * height * 4, Qt::Uninitialized)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            char* p = image.pixels.data() + (y * width + x) * 4;
            p[0] = char(x * 4);
            p[1] = char(y * 5);
            p[2] = char(x + y);
            p[3] = char(255 - x); // partly transparent
        }
    }
    return image;
}

// Text copied by another program is captured within moments, without the poll timer, once.
TEST_F(X11ClipboardTest, capturesTextCopiedByAnotherProgram) {
    test::xclipCopy("copied in another program");
    ASSERT_TRUE(waitForCaptures(1));
    const ClipCapture& c = captures.front();
    EXPECT_EQ(c.type, ClipType::text);
    EXPECT_EQ(c.text, QStringLiteral("copied in another program"));
    EXPECT_EQ(c.contentHash, sha256Hex("copied in another program"));
    copyMarker();
    EXPECT_EQ(texts(),
              (std::vector<QString>{QStringLiteral("copied in another program"), QStringLiteral("marker")}));
}

// A PNG copied by another program becomes our own PNG of the same pixels.
TEST_F(X11ClipboardTest, capturesAnImageCopiedAsPng) {
    const RgbaImage image = gradient(64, 48);
    test::xclipCopy(encodePng(image), QStringLiteral("image/png"));
    ASSERT_TRUE(waitForCaptures(1));
    const ClipCapture& c = captures.front();
    EXPECT_EQ(c.type, ClipType::image);
    ASSERT_TRUE(c.bytes.has_value());
    const auto decoded = decodePng(*c.bytes);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->width, 64);
    EXPECT_EQ(decoded->height, 48);
    EXPECT_EQ(decoded->pixels, image.pixels);
    EXPECT_EQ(c.contentHash, sha256Hex(encodePng(image)));
}

// An image offered only in another type that Qt reads (BMP here) is captured as our PNG.
TEST_F(X11ClipboardTest, capturesAnImageCopiedInAnotherType) {
    QImage image(5, 3, QImage::Format_RGB32);
    image.fill(QColor(10, 120, 200));
    QByteArray bmp;
    QBuffer buffer(&bmp);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(image.save(&buffer, "BMP"));
    test::xclipCopy(bmp, QStringLiteral("image/bmp"));
    ASSERT_TRUE(waitForCaptures(1));
    const auto decoded = decodePng(captures.front().bytes.value_or(QByteArray()));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->width, 5);
    EXPECT_EQ(decoded->pixels.left(4), QByteArray("\x0A\x78\xC8\xFF", 4));
}

// Copies in quick succession are each captured: no time passes on the watcher's clock.
TEST_F(X11ClipboardTest, capturesQuickCopiesEachWithoutThePollTimer) {
    const std::int64_t start = clock.nowMs();
    test::xclipCopy("first");
    ASSERT_TRUE(waitForCaptures(1));
    test::xclipCopy("second");
    ASSERT_TRUE(waitForCaptures(2));
    EXPECT_EQ(captures[0].text, QStringLiteral("first"));
    EXPECT_EQ(captures[1].text, QStringLiteral("second"));
    EXPECT_EQ(clock.nowMs(), start);
}

// The program's own text write, announced with suppressNext(), reaches other programs and is
// not captured; the next copy by another program is.
TEST_F(X11ClipboardTest, ownTextWriteIsNotCaptured) {
    watcher->suppressNext();
    ASSERT_TRUE(watcher->clipboardBackend()->writeText(QStringLiteral("from the history")));
    EXPECT_EQ(test::xclipPaste(QStringLiteral("UTF8_STRING")), "from the history");
    copyMarker();
    EXPECT_TRUE(capturedOnlyTheMarker()) << texts().size() << " captures";
}

// The program's own image write gives other programs the entry's exact PNG bytes, made here by
// another encoder than ours, and is not captured: the pixels read back are recognised.
TEST_F(X11ClipboardTest, ownImageWriteIsNotCaptured) {
    QImage image(20, 10, QImage::Format_ARGB32);
    image.fill(QColor(200, 30, 60, 128));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(image.save(&buffer, "PNG"));
    ASSERT_NE(encodePng(*decodePng(png)), png) << "the PNG must not be in our own form for this test";

    watcher->suppressNext();
    ASSERT_TRUE(watcher->clipboardBackend()->writeImage(png));
    EXPECT_EQ(test::xclipPaste(QStringLiteral("image/png")), png);
    EXPECT_TRUE(test::xclipPaste(QStringLiteral("TARGETS")).contains("image/bmp")); // other forms on request
    copyMarker();
    EXPECT_TRUE(capturedOnlyTheMarker()) << texts().size() << " captures";
}

// Another program's copy right after the program's own write is captured; the write is not.
TEST_F(X11ClipboardTest, copyRightAfterTheProgramsWriteIsCaptured) {
    watcher->suppressNext();
    ASSERT_TRUE(watcher->clipboardBackend()->writeText(QStringLiteral("from the history")));
    test::xclipCopy("copied right after");
    // A read finds whatever owns the clipboard by then, so the user's copy is awaited before the
    // marker replaces it; both changes may be read as the user's copy, a duplicate the store drops.
    ASSERT_TRUE(test::spinUntil(
        [&] { return std::ranges::count(texts(), QStringLiteral("copied right after")) > 0; }));
    copyMarker();
    EXPECT_EQ(std::ranges::count(texts(), QStringLiteral("from the history")), 0);
}

// A copy that its source marks as a password is skipped with one log line; an unmarked copy
// by the same kind of program is captured.
TEST_F(X11ClipboardTest, secretMarkedCopyIsNotCaptured) {
    auto secret =
        startOwner({QStringLiteral("text=hunter2"), QStringLiteral("x-kde-passwordManagerHint=secret")});
    ASSERT_TRUE(test::spinUntil([&] { return !log.lines().empty(); }));

    auto plain = startOwner({QStringLiteral("text=not a secret")});
    ASSERT_TRUE(waitForCaptures(1));
    EXPECT_EQ(texts(), std::vector<QString>{QStringLiteral("not a secret")});
    EXPECT_EQ(log.lines(),
              QStringList{QStringLiteral("clipboard change skipped: marked secret by its source")});
    // It lost the clipboard and left (perhaps already: waitForFinished is false for an ended process).
    EXPECT_TRUE(secret->state() == QProcess::NotRunning || secret->waitForFinished(10'000));
    plain->kill();
    plain->waitForFinished();
}

// An owner that never answers holds the read only until its deadline on the watcher's clock:
// the read is given up with one log line, and the next copy is read as usual.
TEST_F(X11ClipboardTest, silentOwnerIsGivenUpAtTheDeadline) {
    auto silent = startOwner({}, test::helperProgram(QStringLiteral("x11_silent_clip_owner")));
    ASSERT_TRUE(test::spinUntil([&] { return silent->canReadLine(); }))
        << "the watcher never asked the owner";
    EXPECT_EQ(silent->readLine().trimmed(), "asked TARGETS");
    EXPECT_TRUE(log.lines().empty());

    clock.advance(QtClipboardBackend::defaultReadDeadline);
    ASSERT_TRUE(test::spinUntil([&] { return !log.lines().empty(); }));
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral(
                               "clipboard change skipped: its owner did not answer within 1500 ms")});

    test::xclipCopy("after the silent owner");
    ASSERT_TRUE(waitForCaptures(1));
    EXPECT_EQ(texts(), std::vector<QString>{QStringLiteral("after the silent owner")});
    EXPECT_TRUE(silent->state() == QProcess::NotRunning || silent->waitForFinished(10'000))
        << "the silent owner did not leave when it lost the clipboard";
}

// A text of exactly the size limit is captured; one byte more is stopped while it is transferred,
// with one log line that gives the size and not the content.
TEST_F(X11ClipboardTest, textSizeLimit) {
    const auto limit = qsizetype(ClipLimits{}.maxTextBytes);
    test::xclipCopy(QByteArray(limit + 1, 'x'));
    ASSERT_TRUE(test::spinUntil([&] { return !log.lines().empty(); }));
    EXPECT_EQ(log.lines(),
              QStringList{QStringLiteral("clipboard change skipped: text of at least 10485761 bytes "
                                         "is over the limit of 10485760 bytes")});

    test::xclipCopy(QByteArray(limit, 'y'));
    ASSERT_TRUE(waitForCaptures(1));
    EXPECT_EQ(captures.front().byteSize, limit);
    EXPECT_EQ(captures.front().contentHash, sha256Hex(QByteArray(limit, 'y')));
}

// Where no change is reported, the timer still finds it: the sequence number has moved.
TEST_F(X11ClipboardTest, timerPollsFindChangesToo) {
    ClipboardBackend* backend = watcher->clipboardBackend();
    QObject::disconnect(backend, &ClipboardBackend::changed, watcher.get(), nullptr);
    const std::uint64_t before = backend->sequenceNumber();
    test::xclipCopy("seen by the timer");
    ASSERT_TRUE(test::spinUntil([&] { return backend->sequenceNumber() != before; }));
    EXPECT_TRUE(captures.empty());
    clock.advance(Millis(500));
    ASSERT_TRUE(waitForCaptures(1));
    EXPECT_EQ(texts(), std::vector<QString>{QStringLiteral("seen by the timer")});
}

} // namespace
} // namespace brindle
