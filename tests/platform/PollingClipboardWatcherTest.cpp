#include "platform/PollingClipboardWatcher.h"

#include "core/Hashing.h"
#include "platform/PngCodec.h"
#include "FakeClipboardBackend.h"
#include "support/Await.h"
#include "support/LogCapture.h"
#include "support/VirtualClock.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace brindle {
namespace {

using test::FakeClipboardBackend;

class PollingClipboardWatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto owned = std::make_unique<FakeClipboardBackend>();
        backend = owned.get();
        backend->text = QStringLiteral("on the clipboard before start");
        watcher = std::make_unique<PollingClipboardWatcher>(std::move(owned), clock);
        connect();
    }

    void connect() {
        QObject::connect(watcher.get(), &ClipboardWatcher::captured,
                         [this](const ClipCapture& capture) { captures.push_back(capture); });
        QObject::connect(watcher.get(), &ClipboardWatcher::closed, [this] { ++closedCount; });
    }

    void tick() { clock.advance(Millis(500)); }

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

// The program's own write is not captured after suppressNext(); the next user copy is.
TEST_F(PollingClipboardWatcherTest, suppressNextSkipsTheProgramsOwnWrite) {
    watcher->suppressNext();
    ASSERT_TRUE(watcher->clipboardBackend()->writeText(QStringLiteral("from history")));
    tick();
    EXPECT_TRUE(captures.empty());

    backend->copy(QStringLiteral("user copy"));
    tick();
    EXPECT_EQ(texts(), std::vector<QString>{QStringLiteral("user copy")});
}

// The flag waits for the next change however long that takes: if the write changed nothing,
// the next user copy is the one ignored.
TEST_F(PollingClipboardWatcherTest, suppressionWaitsForTheNextChange) {
    watcher->suppressNext();
    for (int i = 0; i < 10; ++i) {
        tick();
    }
    backend->copy(QStringLiteral("ignored"));
    tick();
    backend->copy(QStringLiteral("captured"));
    tick();
    EXPECT_EQ(texts(), std::vector<QString>{QStringLiteral("captured")});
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

// Content a password manager marks as secret is not captured; one log line says so, without the content.
TEST_F(PollingClipboardWatcherTest, secretMarkedContentIsSkipped) {
    backend->copy(QStringLiteral("hunter2"));
    backend->secret = true;
    tick();
    EXPECT_TRUE(captures.empty());
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_FALSE(log.lines().front().contains(QStringLiteral("hunter2")));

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
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines().front().startsWith(QStringLiteral("clipboard watcher error: ")));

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
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_TRUE(captures.empty());
}

} // namespace
} // namespace brindle
