#include "platform/ClipboardWrites.h"

#include "FakeClipboardBackend.h"
#include "core/Errors.h"
#include "platform/PngCodec.h"
#include "support/Await.h"
#include "support/VirtualClock.h"

#include <gtest/gtest.h>

namespace brindle {
namespace {

QString failureOf(QCoro::Task<> task) {
    try {
        test::await(std::move(task));
    } catch (const Error& e) {
        return e.message();
    }
    return {};
}

// The image reaches the clipboard on a later turn of the loop, after the caller's step.
TEST(ClipboardWritesTest, writesOnALaterTurn) {
    test::VirtualClock clock;
    test::FakeClipboardBackend backend;
    const QByteArray png = encodePng({1, 1, QByteArray(4, '\x10')});
    auto task = writeImageToClipboard(&backend, &clock, png);
    EXPECT_TRUE(backend.writtenImages.empty());
    clock.advance(Millis(0));
    EXPECT_EQ(failureOf(std::move(task)), QString());
    EXPECT_EQ(backend.writtenImages, std::vector<QByteArray>{png});
}

// Bytes that are not a PNG, a refused write and a backend that is gone each fail the write.
TEST(ClipboardWritesTest, reportsFailures) {
    test::VirtualClock clock;
    auto backend = std::make_unique<test::FakeClipboardBackend>();
    const QByteArray png = encodePng({1, 1, QByteArray(4, '\x10')});

    auto invalid = writeImageToClipboard(backend.get(), &clock, QByteArray("not a png"));
    clock.advance(Millis(0));
    EXPECT_EQ(failureOf(std::move(invalid)), QStringLiteral("invalid png"));

    backend->refuseWrites = true;
    auto refused = writeImageToClipboard(backend.get(), &clock, png);
    clock.advance(Millis(0));
    EXPECT_EQ(failureOf(std::move(refused)), QStringLiteral("SetClipboardData failed"));

    auto gone = writeImageToClipboard(backend.get(), &clock, png);
    backend.reset();
    clock.advance(Millis(0));
    EXPECT_EQ(failureOf(std::move(gone)), QStringLiteral("SetClipboardData failed"));
}

} // namespace
} // namespace brindle
