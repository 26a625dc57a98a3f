#include "platform/win32/Clipboard.h"

#include "ClipboardWriter.h"
#include "platform/DibPixels.h"

#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace brindle {
namespace {

using test::ClipboardWriter;

constexpr std::uint64_t noLimit = 1ull << 40;

std::span<const unsigned char> bytesOf(const std::string& bytes) {
    return {reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()};
}

std::uint32_t headerSizeOf(const std::string& dib) {
    std::uint32_t size = 0;
    std::memcpy(&size, dib.data(), sizeof size);
    return size;
}

// The bitmap's pixels as RGBA, top row first; empty when it does not decode.
std::string rgbaOf(const std::string& dib) {
    const auto shape = dibShape(bytesOf(dib));
    if (!shape) {
        return {};
    }
    std::string rgba(shape->rgbaBytes(), '\0');
    dibPixels(bytesOf(dib), *shape, reinterpret_cast<unsigned char*>(rgba.data()));
    return rgba;
}

std::string dibOf(int width, int height, const std::string& rgba) {
    std::string dib(dibSizeFor(width, height), '\0');
    writeDib(width, height, reinterpret_cast<const unsigned char*>(rgba.data()),
             reinterpret_cast<unsigned char*>(dib.data()));
    return dib;
}

} // namespace

// A bitmap that another program copies changes the sequence number (by one or more) and reads
// back with its pixels; the CF_DIBV5 form the system makes of it has no masks and still decodes.
TEST(Win32Clipboard, ABitmapCopiedByAnotherProgramIsRead) {
    const std::uint32_t before = clipboardSequenceNumber();
    const ClipboardWriter writer("dib");
    ASSERT_EQ(writer.report(), "written");
    EXPECT_GT(clipboardSequenceNumber(), before);
    const auto dib = readClipboardDib(noLimit);
    ASSERT_TRUE(dib.has_value());
    EXPECT_EQ(rgbaOf(*dib), test::fixtureRgba);
}

// With both forms on the clipboard, the CF_DIBV5 one is read: it is the red pixel, not the blue.
TEST(Win32Clipboard, TheV5BitmapIsPreferred) {
    const ClipboardWriter writer("dibv5-and-dib");
    ASSERT_EQ(writer.report(), "written");
    const auto dib = readClipboardDib(noLimit);
    ASSERT_TRUE(dib.has_value());
    EXPECT_EQ(headerSizeOf(*dib), 124u);
    EXPECT_EQ(rgbaOf(*dib), std::string("\xFF\x00\x00\xFF", 4));
}

// The program's own bitmap reads back with the pixels it wrote, made opaque, so the watcher can
// tell its own write by the content; the write shows as a change like any other.
TEST(Win32Clipboard, AWrittenBitmapReadsBackAsWritten) {
    const std::string rgba("\x01\x02\x03\xFF\x04\x05\x06\x80\x07\x08\x09\x00", 12);
    const std::uint32_t before = clipboardSequenceNumber();
    ASSERT_TRUE(writeDibToClipboard(bytesOf(dibOf(3, 1, rgba))));
    EXPECT_GT(clipboardSequenceNumber(), before);
    const auto dib = readClipboardDib(noLimit);
    ASSERT_TRUE(dib.has_value());
    EXPECT_EQ(rgbaOf(*dib), std::string("\x01\x02\x03\xFF\x04\x05\x06\xFF\x07\x08\x09\xFF", 12));
}

// While another program holds the clipboard open, a write fails, and the next one after it let
// go succeeds: nothing of the failed write was left behind.
TEST(Win32Clipboard, AWriteFailsWhileAnotherProgramHoldsTheClipboard) {
    const std::string dib = dibOf(2, 2, test::fixtureRgba);
    {
        const ClipboardWriter holder("hold-open");
        ASSERT_EQ(holder.report(), "holding");
        EXPECT_FALSE(writeDibToClipboard(bytesOf(dib)));
        EXPECT_FALSE(readClipboardDib(noLimit).has_value());
    }
    EXPECT_TRUE(writeDibToClipboard(bytesOf(dib)));
}

// A write that fails after the clipboard was opened (an empty block cannot be locked) closes it
// again: another program can write at once.
TEST(Win32Clipboard, AFailedWriteClosesTheClipboard) {
    EXPECT_FALSE(writeDibToClipboard({}));
    const ClipboardWriter writer("dib");
    EXPECT_EQ(writer.report(), "written");
}

// Text goes round, and a bitmap or text over the reader's limit is refused with its size.
TEST(Win32Clipboard, TextRoundTripsAndLimitsHold) {
    ASSERT_TRUE(writeTextToClipboard(u"höhe ✓"));
    EXPECT_EQ(readClipboardText(noLimit), std::u16string(u"höhe ✓"));
    EXPECT_FALSE(readClipboardDib(noLimit).has_value());
    try {
        readClipboardText(4);
        FAIL() << "a text over the limit was read";
    } catch (const OversizedClipboardData& e) {
        EXPECT_GE(e.bytes, 14u);
    }
    ASSERT_TRUE(writeDibToClipboard(bytesOf(dibOf(2, 2, test::fixtureRgba))));
    EXPECT_THROW(readClipboardDib(16), OversizedClipboardData);
}

struct SecretCase {
    const char* fixture;
    bool secret;
};

void PrintTo(const SecretCase& c, std::ostream* out) {
    *out << c.fixture;
}

class Win32SecretFormats : public testing::TestWithParam<SecretCase> {};

// A text offered with the exclusion format, or with "may go to the history" set to 0, is
// secret; with that value 1, or with neither format, it is not. The text itself is there.
TEST_P(Win32SecretFormats, MarkTheContentAsSecret) {
    const ClipboardWriter writer(GetParam().fixture);
    ASSERT_EQ(writer.report(), "written");
    EXPECT_EQ(clipboardMarkedSecret(), GetParam().secret);
    EXPECT_EQ(readClipboardText(noLimit), std::u16string(u"fixture"));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Win32SecretFormats,
                         testing::Values(SecretCase{"text", false}, SecretCase{"text-excluded", true},
                                         SecretCase{"text-history-0", true},
                                         SecretCase{"text-history-1", false}),
                         [](const auto& info) {
                             std::string name = info.param.fixture;
                             std::erase(name, '-');
                             return name;
                         });

} // namespace brindle
