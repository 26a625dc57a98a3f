#include "platform/PollingClipboardWatcher.h"

#include "FakeClipboardBackend.h"
#include "TestPngWriter.h"
#include "core/Hashing.h"
#include "platform/PngCodec.h"
#include "support/Await.h"
#include "support/LogCapture.h"
#include "support/VirtualClock.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <gtest/gtest.h>

namespace brindle {
namespace {

using test::FakeClipboardBackend;

class PollingClipboardWatcherTest : public ::testing::Test {
protected:
    void SetUp() override { start(); }

    // A new watcher on a new clipboard that holds a text from before the start.
    void start(ClipboardWatchOptions options = {}) {
        auto owned = std::make_unique<FakeClipboardBackend>();
        backend = owned.get();
        backend->text = QStringLiteral("on the clipboard before start");
        watcher = std::make_unique<PollingClipboardWatcher>(std::move(owned), clock, options);
        captures.clear();
        log.clear();
        QObject::connect(watcher.get(), &ClipboardWatcher::captured,
                         [this](const ClipCapture& capture) { captures.push_back(capture); });
        QObject::connect(watcher.get(), &ClipboardWatcher::closed, [this] { ++closedCount; });
    }

    void tick() { clock.advance(Millis(500)); }

    // Lets every image encoding finish and its result reach the watcher.
    void finishEncodings() {
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }

    std::vector<QString> texts() const {
        std::vector<QString> out;
        for (const auto& c : captures) {
            out.push_back(c.text.value_or(QStringLiteral("<image>")));
        }
        return out;
    }

    test::LogCapture log;
    test::VirtualClock clock;
    FakeClipboardBackend* backend = nullptr;
    std::unique_ptr<PollingClipboardWatcher> watcher;
    std::vector<ClipCapture> captures;
    int closedCount = 0;
};

RgbaImage redPixel() {
    return {1, 1, QByteArray("\xFF\x00\x00\xFF", 4)};
}

RgbaImage opaqueSquare(int side) {
    return {side, side, QByteArray(side * side * 4, '\xFF')};
}

// Content present at start is not captured; the next copy is, within one poll period, as text
// with the hash and UTF-8 length of its bytes.
TEST_F(PollingClipboardWatcherTest, capturesTheNextCopyNotTheStartContent) {
    tick();
    EXPECT_TRUE(captures.empty());

    backend->copy(QStringLiteral("grüße"));
    clock.advance(Millis(499));
    EXPECT_TRUE(captures.empty());
    clock.advance(Millis(1));
    ASSERT_EQ(captures.size(), 1u);
    const ClipCapture& c = captures.front();
    EXPECT_EQ(c.type, ClipType::text);
    EXPECT_EQ(c.text, QStringLiteral("grüße"));
    EXPECT_EQ(c.byteSize, 7);
    EXPECT_EQ(c.contentHash, sha256Hex(QStringLiteral("grüße").toUtf8()));
    EXPECT_FALSE(c.bytes.has_value());

    tick();
    EXPECT_EQ(captures.size(), 1u); // unchanged clipboard, no second capture
}

// Without change reports, two copies inside one period are one change: the later one is captured.
TEST_F(PollingClipboardWatcherTest, coalescesCopiesWithinOnePeriod) {
    backend->copy(QStringLiteral("first"));
    backend->copy(QStringLiteral("second"));
    tick();
    EXPECT_EQ(texts(), std::vector<QString>{QStringLiteral("second")});
}

// A reported change is read at once, so quick copies are each captured without waiting for the timer.
TEST_F(PollingClipboardWatcherTest, reportedChangesAreCapturedAtOnce) {
    backend->copy(QStringLiteral("first"), std::nullopt, true);
    QCoreApplication::processEvents();
    backend->copy(QStringLiteral("second"), std::nullopt, true);
    QCoreApplication::processEvents();
    EXPECT_EQ(texts(), (std::vector<QString>{QStringLiteral("first"), QStringLiteral("second")}));
    tick();
    EXPECT_EQ(captures.size(), 2u); // the timer finds nothing new
}

// The program's own write, announced with suppressNext(), is recognised by its content and not
// captured; the next user copy is.
TEST_F(PollingClipboardWatcherTest, ownWriteIsNotCaptured) {
    watcher->suppressNext();
    ASSERT_TRUE(watcher->clipboardBackend()->writeText(QStringLiteral("from history")));
    tick();
    EXPECT_TRUE(captures.empty());

    backend->copy(QStringLiteral("user copy"));
    tick();
    EXPECT_EQ(texts(), std::vector<QString>{QStringLiteral("user copy")});
}

// A write the clipboard refused leaves nothing pending: the user's next copy is captured, even
// one of that very text.
TEST_F(PollingClipboardWatcherTest, refusedWriteLeavesNothingPending) {
    backend->refuseWrites = true;
    watcher->suppressNext();
    EXPECT_FALSE(watcher->clipboardBackend()->writeText(QStringLiteral("from history")));
    tick();
    backend->copy(QStringLiteral("from history"));
    tick();
    EXPECT_EQ(texts(), std::vector<QString>{QStringLiteral("from history")});
}

// A user copy right after the program's write is captured and the write is not, whether the two
// come as one change or as two reported changes.
TEST_F(PollingClipboardWatcherTest, userCopyRightAfterTheProgramsWriteIsCaptured) {
    for (const bool reported : {false, true}) {
        SCOPED_TRACE(reported ? "two reported changes" : "one change");
        start();
        watcher->suppressNext();
        ASSERT_TRUE(watcher->clipboardBackend()->writeText(QStringLiteral("from history")));
        if (reported) {
            emit backend->changed();
            QCoreApplication::processEvents();
        }
        backend->copy(QStringLiteral("user copy"), std::nullopt, reported);
        QCoreApplication::processEvents();
        tick();
        EXPECT_EQ(texts(), std::vector<QString>{QStringLiteral("user copy")});
    }
}

// The write is recognised only for a short time: the same content seen later is an ordinary copy.
TEST_F(PollingClipboardWatcherTest, ownWriteIsRecognisedOnlyWithinItsWindow) {
    struct Case {
        const char* name;
        Millis seenAfter;
        bool captured;
    };
    const Millis window = ClipboardWatchOptions{}.ownWriteWindow;
    const Case cases[] = {
        {"at the end of the window", window, false},
        {"just after the window", window + Millis(1), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClipboardWatchOptions reportsOnly;
        reportsOnly.pollInterval = std::chrono::hours(1);
        start(reportsOnly);
        watcher->suppressNext();
        ASSERT_TRUE(watcher->clipboardBackend()->writeText(QStringLiteral("from history")));
        clock.advance(c.seenAfter);
        emit backend->changed();
        QCoreApplication::processEvents();
        EXPECT_EQ(captures.size(), c.captured ? 1u : 0u);
    }
}

// An image the program writes comes back as its pixels and is recognised by our own encoding of
// them, also when the PNG written was made by another encoder.
TEST_F(PollingClipboardWatcherTest, ownImageWriteIsNotCaptured) {
    test::TestPng foreign;
    foreign.width = 2;
    foreign.rows = {QByteArray("\x10\x20\x30\x40\x50\x60", 6)};
    const QByteArray png = foreign.write();
    ASSERT_NE(encodePng(*decodePng(png)), png) << "the PNG must not be in our own form for this test";

    watcher->suppressNext();
    ASSERT_TRUE(watcher->clipboardBackend()->writeImage(png));
    tick();
    finishEncodings();

    backend->copy(QStringLiteral("marker"));
    tick();
    EXPECT_EQ(texts(), std::vector<QString>{QStringLiteral("marker")});
}

// On a clipboard that keeps no transparency, the program's own half-transparent image comes
// back opaque and is still recognised as its own write.
TEST_F(PollingClipboardWatcherTest, ownImageWriteIsRecognisedWhereTransparencyIsLost) {
    backend->dropsAlpha = true;
    const QByteArray png = encodePng({2, 1, QByteArray("\x10\x20\x30\x40\x50\x60\x70\x00", 8)});

    watcher->suppressNext();
    ASSERT_TRUE(watcher->clipboardBackend()->writeImage(png));
    tick();
    finishEncodings();

    backend->copy(QStringLiteral("marker"));
    tick();
    EXPECT_EQ(texts(), std::vector<QString>{QStringLiteral("marker")});
}

// While the clipboard cannot be accessed (sequence 0) polls are skipped; the change is seen later.
TEST_F(PollingClipboardWatcherTest, inaccessibleClipboardDefersTheChange) {
    backend->copy(QStringLiteral("later"));
    backend->accessible = false;
    tick();
    EXPECT_TRUE(captures.empty());
    backend->accessible = true;
    tick();
    EXPECT_EQ(texts(), std::vector<QString>{QStringLiteral("later")});
}

// Text wins over an image; white space is text; an empty text with an image gives the image.
TEST_F(PollingClipboardWatcherTest, textWinsOverImage) {
    backend->copy(QStringLiteral("caption"), redPixel());
    tick();
    backend->copy(QStringLiteral(" \n"), redPixel());
    tick();
    EXPECT_EQ(texts(), (std::vector<QString>{QStringLiteral("caption"), QStringLiteral(" \n")}));

    backend->copy(QString(), redPixel());
    tick();
    ASSERT_TRUE(test::spinUntil([&] { return captures.size() == 3; }));
    const ClipCapture& image = captures.back();
    EXPECT_EQ(image.type, ClipType::image);
    ASSERT_TRUE(image.bytes.has_value());
    EXPECT_EQ(*image.bytes, encodePng(redPixel()));
    EXPECT_EQ(image.contentHash, sha256Hex(*image.bytes));
    EXPECT_EQ(image.byteSize, image.bytes->size());
    EXPECT_FALSE(image.text.has_value());
}

// A change with neither text nor image gives nothing.
TEST_F(PollingClipboardWatcherTest, emptyChangeGivesNoCapture) {
    backend->copy(QString());
    tick();
    QCoreApplication::processEvents();
    EXPECT_TRUE(captures.empty());
}

// Texts up to 10 MiB of UTF-8 are captured; one byte more is left out with one log line that
// gives its size and not its content.
TEST_F(PollingClipboardWatcherTest, textsOverTheLimitAreSkipped) {
    const auto limit = qsizetype(ClipLimits{}.maxTextBytes);
    struct Case {
        const char* name;
        QString text;
        const char* logged;
    };
    const Case cases[] = {
        {"the limit", QString(limit, u'a'), nullptr},
        {"one byte more, through a two-byte letter", QString(limit - 1, u'a') + u'é',
         "clipboard change skipped: text of 10485761 bytes is over the limit of 10485760 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        backend->copy(c.text);
        tick();
        if (c.logged) {
            EXPECT_TRUE(captures.empty());
            EXPECT_EQ(log.lines(), QStringList{QString::fromUtf8(c.logged)});
        } else {
            ASSERT_EQ(captures.size(), 1u);
            EXPECT_EQ(captures.front().byteSize, limit);
            EXPECT_TRUE(log.lines().empty());
        }
    }
}

// An image is left out when its pixels or its PNG are over their limits, and kept at the limits.
TEST_F(PollingClipboardWatcherTest, imagesOverTheLimitsAreSkipped) {
    const RgbaImage image = opaqueSquare(4); // 64 bytes of pixels
    const auto pngBytes = std::int64_t(encodePng(image).size());
    struct Case {
        const char* name;
        std::int64_t maxImageDataBytes;
        std::int64_t maxImagePngBytes;
        QString logged;
    };
    const Case cases[] = {
        {"pixels and PNG at the limits", 64, pngBytes, {}},
        {"pixels over", 63, pngBytes,
         QStringLiteral("clipboard change skipped: image pixels of 64 bytes is over the limit of 63 bytes")},
        {"PNG over", 64, pngBytes - 1,
         QStringLiteral("clipboard change skipped: image PNG of %1 bytes is over the limit of %2 bytes")
             .arg(pngBytes)
             .arg(pngBytes - 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClipboardWatchOptions options;
        options.limits.maxImageDataBytes = c.maxImageDataBytes;
        options.limits.maxImagePngBytes = c.maxImagePngBytes;
        start(options);
        backend->copy(QString(), image);
        tick();
        finishEncodings();
        backend->copy(QStringLiteral("marker"));
        tick();
        const bool kept = c.logged.isEmpty();
        const auto expectedTexts =
            kept ? std::vector<QString>{QStringLiteral("<image>"), QStringLiteral("marker")}
                 : std::vector<QString>{QStringLiteral("marker")};
        EXPECT_EQ(texts(), expectedTexts);
        EXPECT_EQ(log.lines(), kept ? QStringList{} : QStringList{c.logged});
    }
}

// Content a password manager marks as secret is not captured; one log line says so, without the content.
TEST_F(PollingClipboardWatcherTest, secretMarkedContentIsSkipped) {
    backend->copy(QStringLiteral("hunter2"));
    backend->secret = true;
    tick();
    EXPECT_TRUE(captures.empty());
    EXPECT_EQ(log.lines(),
              QStringList{QStringLiteral("clipboard change skipped: marked secret by its source")});

    backend->copy(QStringLiteral("plain"));
    tick();
    EXPECT_EQ(texts(), std::vector<QString>{QStringLiteral("plain")});
}

// A failing read abandons that change only; polling goes on.
TEST_F(PollingClipboardWatcherTest, readErrorAbandonsOnlyThatChange) {
    backend->failReads = true;
    backend->copy(QStringLiteral("lost"));
    tick();
    EXPECT_TRUE(captures.empty());
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("clipboard watcher error: clipboard busy")});

    backend->failReads = false;
    backend->copy(QStringLiteral("next"));
    tick();
    EXPECT_EQ(texts(), std::vector<QString>{QStringLiteral("next")});
}

// After dispose() nothing more arrives, the stream ends once and the timer is gone.
TEST_F(PollingClipboardWatcherTest, disposeEndsTheStream) {
    watcher->dispose();
    watcher->dispose();
    EXPECT_EQ(closedCount, 1);
    EXPECT_EQ(clock.pendingTimers(), 0u);

    backend->copy(QStringLiteral("after"), std::nullopt, true);
    tick();
    QCoreApplication::processEvents(); // delivers the queued change report, were it still connected
    EXPECT_TRUE(captures.empty());
}

} // namespace
} // namespace brindle
