#include "core/Hashing.h"
#include "platform/ClipboardBackend.h"
#include "platform/ClipboardWatcher.h"
#include "platform/PngCodec.h"
#include "support/Await.h"
#include "support/LogCapture.h"
#include "support/VirtualClock.h"
#include "support/Xclip.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QProcess>

#include <gtest/gtest.h>

namespace brindle {
namespace {

// The platform watcher on a real X11 clipboard, with xclip and a second Qt program as the
// other applications. The watcher's clock is virtual and never advanced (except where a test
// says so): every capture here comes from X11's change report, not from the 500 ms timer.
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

    // Turns the loop long enough for a change report and its read to have come through.
    void settle() {
        test::spinUntil([] { return false; }, std::chrono::milliseconds(300));
    }

    // A second program that owns the clipboard with the given "type=value" targets.
    std::unique_ptr<QProcess> startOwner(const QStringList& targets) {
        auto owner = std::make_unique<QProcess>();
        owner->start(QStringLiteral(CLIP_OWNER_PATH), targets);
        EXPECT_TRUE(owner->waitForStarted(10'000));
        EXPECT_TRUE(test::spinUntil([&] { return owner->canReadLine(); })) << "the owner never took the clipboard";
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

// Text copied by another program is captured within moments, without the poll timer.
TEST_F(X11ClipboardTest, capturesTextCopiedByAnotherProgram) {
    test::xclipCopy("copied in another program");
    ASSERT_TRUE(waitForCaptures(1));
    const ClipCapture& c = captures.front();
    EXPECT_EQ(c.type, ClipType::text);
    EXPECT_EQ(c.text, QStringLiteral("copied in another program"));
    EXPECT_EQ(c.contentHash, sha256Hex("copied in another program"));
    settle();
    EXPECT_EQ(captures.size(), 1u);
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
    settle();
    EXPECT_TRUE(captures.empty());

    test::xclipCopy("next user copy");
    ASSERT_TRUE(waitForCaptures(1));
    EXPECT_EQ(captures.front().text, QStringLiteral("next user copy"));
}

// The program's own image write gives other programs the entry's exact PNG bytes and is not captured.
TEST_F(X11ClipboardTest, ownImageWriteIsNotCaptured) {
    const QByteArray png = encodePng(gradient(20, 10));
    watcher->suppressNext();
    ASSERT_TRUE(watcher->clipboardBackend()->writeImage(png));
    EXPECT_EQ(test::xclipPaste(QStringLiteral("image/png")), png);
    EXPECT_TRUE(test::xclipPaste(QStringLiteral("TARGETS")).contains("image/bmp")); // other forms on request
    settle();
    EXPECT_TRUE(captures.empty());

    test::xclipCopy("next user copy");
    ASSERT_TRUE(waitForCaptures(1));
    EXPECT_EQ(captures.front().text, QStringLiteral("next user copy"));
}

// A copy that its source marks as a password is skipped with one log line; an unmarked copy
// by the same kind of program is captured.
TEST_F(X11ClipboardTest, secretMarkedCopyIsNotCaptured) {
    auto secret = startOwner({QStringLiteral("text=hunter2"), QStringLiteral("x-kde-passwordManagerHint=secret")});
    ASSERT_TRUE(test::spinUntil([&] { return !log.lines().empty(); }));
    settle();
    EXPECT_TRUE(captures.empty());
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_FALSE(log.lines().front().contains(QStringLiteral("hunter2")));

    auto plain = startOwner({QStringLiteral("text=not a secret")});
    ASSERT_TRUE(waitForCaptures(1));
    EXPECT_EQ(captures.front().text, QStringLiteral("not a secret"));
    // It lost the clipboard and left (perhaps already: waitForFinished is false for an ended process).
    EXPECT_TRUE(secret->state() == QProcess::NotRunning || secret->waitForFinished(10'000));
    plain->kill();
    plain->waitForFinished();
}

// Where no change is reported, the timer still finds it: the sequence number has moved.
TEST_F(X11ClipboardTest, timerPollsFindChangesToo) {
    QObject::disconnect(watcher->clipboardBackend(), &ClipboardBackend::changed, watcher.get(), nullptr);
    test::xclipCopy("seen by the timer");
    settle();
    EXPECT_TRUE(captures.empty());
    clock.advance(Millis(500));
    ASSERT_EQ(captures.size(), 1u);
    EXPECT_EQ(captures.front().text, QStringLiteral("seen by the timer"));
}

} // namespace
} // namespace brindle
