/*
 * Checks the conversions between device-independent bitmaps, RGBA pixels and PNG files in both
 * directions. Two tables drive most of it: one pairs bitmaps with the exact pixels they must
 * decode to, the other lists bitmaps that must yield nothing. Inputs are assembled with
 * DibBuilder, so the tests control header fields, masks and row padding byte by byte. The
 * remaining tests cover the size limits, the mask arithmetic and the bitmap written from a PNG.
 */
#include "platform/DibConversion.h"

#include "DibBuilder.h"
#include "core/Errors.h"
#include "platform/PngCodec.h"
#include "platform/RgbaImage.h"

#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace brindle {
namespace {

using test::DibBuilder;

// Channels in the order RgbaImage stores them; the bitmap rows in the tables mostly hold blue
// first, so expected values look reversed beside their input.
struct Rgba {
    std::uint8_t r, g, b, a;
};

// Packs four bytes per pixel with no row padding. Pixels must be listed from the top row down,
// whatever the order of the bitmap's rows.
QByteArray rgbaBytes(std::initializer_list<Rgba> pixels) {
    QByteArray out;
    for (const Rgba& p : pixels) {
        out.append(char(p.r)).append(char(p.g)).append(char(p.b)).append(char(p.a));
    }
    return out;
}

// `make` returns a builder, and the test calls build() on it, so a case can set fields beyond
// those dib() takes.
struct DecodeCase {
    const char* name;
    std::function<DibBuilder()> make;
    int width;
    int height;
    QByteArray expected; // RGBA, top row first
};

// Leaves the masks at zero and the pixels empty; a case that needs either sets them on the
// returned builder.
DibBuilder dib(std::uint32_t headerSize, std::int32_t width, std::int32_t height, std::uint16_t bits,
               std::uint32_t compression = 0) {
    DibBuilder b;
    b.headerSize = headerSize;
    b.width = width;
    b.height = height;
    b.bitCount = bits;
    b.compression = compression;
    return b;
}

const std::vector<DecodeCase>& decodeCases() {
    static const std::vector<DecodeCase> cases = {
        {"info header, 32-bit BI_RGB: the fourth byte is ignored, every pixel opaque",
         [] {
             // Stored as blue, green, red and a spare byte, so 10 20 30 00 reads as red 0x30,
             // green 0x20, blue 0x10. Spare bytes of 0x00 and 0x7F both have to give 255.
             return dib(40, 2, 1, 32).rows({{0x10, 0x20, 0x30, 0x00, 0xFF, 0xFE, 0xFD, 0x7F}});
         },
         2, 1, rgbaBytes({{0x30, 0x20, 0x10, 255}, {0xFD, 0xFE, 0xFF, 255}})},
        {"info header, 24-bit, 3 wide: stride 12, padding skipped, bottom-up",
         [] {
             // Nine pixel bytes round up to a stride of 12. The 0xEE filler would show in the
             // result if padding were read as pixels. The first row listed is the bottom one, so
             // the expected pixels begin with the second.
             return dib(40, 3, 2, 24)
                 .rows({{1, 2, 3, 4, 5, 6, 7, 8, 9, 0xEE, 0xEE, 0xEE},
                        {11, 12, 13, 14, 15, 16, 17, 18, 19, 0xEE, 0xEE, 0xEE}});
         },
         3, 2,
         rgbaBytes({{13, 12, 11, 255},
                    {16, 15, 14, 255},
                    {19, 18, 17, 255},
                    {3, 2, 1, 255},
                    {6, 5, 4, 255},
                    {9, 8, 7, 255}})},
        {"info header, 32-bit top-down (negative height)",
         [] {
             // A negative height means the first stored row is the top one, so the order stays as
             // listed.
             return dib(40, 1, -2, 32).rows({{1, 2, 3, 0}, {4, 5, 6, 0}});
         },
         1, 2, rgbaBytes({{3, 2, 1, 255}, {6, 5, 4, 255}})},
        {"info header, BI_BITFIELDS: masks follow the header, pixels at 52",
         [] {
             // Compression 3 is BI_BITFIELDS. These masks put red in the lowest byte, the reverse
             // of the default layout, so the result proves that the masks were read.
             auto b = dib(40, 1, 1, 32, 3);
             b.masksAfterHeader = true;
             b.red = 0x000000FF;
             b.green = 0x0000FF00;
             b.blue = 0x00FF0000;
             return b.rows({{0x11, 0x22, 0x33, 0x44}});
         },
         1, 1, rgbaBytes({{0x11, 0x22, 0x33, 255}})},
        {"info header, BI_BITFIELDS 5-6-5 in 32 bits: channels widen to 8 bits",
         [] {
             // The first pixel is 0x0000FFF0 in little-endian order: red 31, green 63, blue 16.
             // Widening turns 16 of 31 into 132, since 16 * 255 / 31 is 131.6.
             auto b = dib(40, 2, 1, 32, 3);
             b.masksAfterHeader = true;
             b.red = 0xF800;
             b.green = 0x07E0;
             b.blue = 0x001F;
             // (31, 63, 16) and (16, 0, 31)
             return b.rows({{0xF0, 0xFF, 0x00, 0x00, 0x1F, 0x80, 0x00, 0x00}});
         },
         2, 1, rgbaBytes({{255, 255, 132, 255}, {132, 0, 255, 255}})},
        {"V4 header: an alpha mask at offset 52 is not read, alpha stays 255",
         [] {
             // Same masks as the V5 case below, where the fourth byte does become alpha; here 0x40
             // must be dropped.
             auto b = dib(108, 1, 1, 32, 3);
             b.red = 0x00FF0000;
             b.green = 0x0000FF00;
             b.blue = 0x000000FF;
             b.alpha = 0xFF000000;
             return b.rows({{1, 2, 3, 0x40}});
         },
         1, 1, rgbaBytes({{3, 2, 1, 255}})},
        {"V5 header, BI_BITFIELDS with alpha mask: per-pixel alpha kept",
         [] {
             // The second pixel has alpha 0 but must keep its colour 6, 5, 4: colour is neither
             // cleared nor multiplied by alpha.
             auto b = dib(124, 2, 1, 32, 3);
             b.red = 0x00FF0000;
             b.green = 0x0000FF00;
             b.blue = 0x000000FF;
             b.alpha = 0xFF000000;
             return b.rows({{1, 2, 3, 0x40, 4, 5, 6, 0x00}});
         },
         2, 1, rgbaBytes({{3, 2, 1, 0x40}, {6, 5, 4, 0}})},
        {"V5 header, BI_RGB with all colour masks 0: default masks, no alpha",
         [] {
             // The alpha mask is set on purpose: with the colour masks at zero it must be ignored
             // as well, so 0x40 becomes 255.
             auto b = dib(124, 1, 1, 32, 0);
             b.alpha = 0xFF000000;
             return b.rows({{1, 2, 3, 0x40}});
         },
         1, 1, rgbaBytes({{3, 2, 1, 255}})},
        {"V5 header, BI_RGB with masks given: the masks are used",
         [] {
             // Red is in the lowest byte, so 1, 2, 3 keep their order. No alpha mask is set, which
             // makes the pixel opaque.
             auto b = dib(124, 1, 1, 32, 0);
             b.red = 0x000000FF;
             b.green = 0x0000FF00;
             b.blue = 0x00FF0000;
             return b.rows({{1, 2, 3, 0x40}});
         },
         1, 1, rgbaBytes({{1, 2, 3, 255}})},
        {"V5 header, 24-bit: bytes are blue, green, red whatever the masks",
         [] {
             // The trailing 0 pads the three-byte row to four.
             auto b = dib(124, 1, 1, 24, 0);
             return b.rows({{1, 2, 3, 0}});
         },
         1, 1, rgbaBytes({{3, 2, 1, 255}})},
        {"info header, colours used set: read, without effect",
         [] {
             // No colour table follows the header, so a reader that skipped 16 entries would run
             // past the four pixel bytes.
             auto b = dib(40, 1, 1, 32, 0);
             b.coloursUsed = 16;
             return b.rows({{1, 2, 3, 0}});
         },
         1, 1, rgbaBytes({{3, 2, 1, 255}})},
    };
    return cases;
}

// Each supported header form decodes to the expected pixels, and its PNG holds the same pixels.
TEST(DibConversionTest, decodesEverySupportedForm) {
    for (const auto& c : decodeCases()) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = c.make().build();
        const auto image = dibToImage(bytes);
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(image->width, c.width);
        EXPECT_EQ(image->height, c.height);
        // Compared as hex text so that a failure prints readable bytes.
        EXPECT_EQ(image->pixels.toHex(' '), c.expected.toHex(' '));

        // Goes through the PNG and back, so an error in the encoding step shows even when the
        // direct decode is right.
        const auto png = dibToPng(bytes);
        ASSERT_TRUE(png.has_value());
        const auto decoded = decodePng(*png);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(decoded->pixels, c.expected);
    }
}

// The same rows stored top-down and bottom-up give the same PNG bytes.
TEST(DibConversionTest, orientationDoesNotChangeThePng) {
    // Each row is six pixel bytes and two of padding. The bottom-up form lists its lower row
    // first, the top-down form its upper row first.
    const auto bottomUp =
        dib(40, 2, 2, 24).rows({{1, 2, 3, 4, 5, 6, 0, 0}, {7, 8, 9, 10, 11, 12, 0, 0}}).build();
    const auto topDown =
        dib(40, 2, -2, 24).rows({{7, 8, 9, 10, 11, 12, 0, 0}, {1, 2, 3, 4, 5, 6, 0, 0}}).build();
    EXPECT_EQ(dibToPng(bottomUp), dibToPng(topDown));
}

struct RejectCase {
    const char* name;
    QByteArray bytes;
};

// Builds each rejected input from a bitmap that is otherwise well formed, by changing fields or
// cutting bytes.
std::vector<RejectCase> rejectCases() {
    const auto valid = dib(40, 2, 2, 32).rows({{0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}});
    // Works on a copy, so one case's change never reaches the next.
    const auto with = [&](auto change) {
        DibBuilder b = valid;
        change(b);
        return b.build();
    };
    // Complete at 56 bytes: 40 of header, 12 of masks, 4 of pixels. A cut to 51 therefore ends one
    // byte short of the full masks.
    auto bitfields = dib(40, 1, 1, 32, 3);
    bitfields.masksAfterHeader = true;
    bitfields.red = 0xFF0000;
    bitfields.green = 0xFF00;
    bitfields.blue = 0xFF;
    bitfields.rows({{0, 0, 0, 0}});
    const QByteArray bitfieldsBytes = bitfields.build();
    // The header alone takes 124 bytes, so a cut to 123 loses its last byte.
    auto v5 = dib(124, 1, 1, 32, 3);
    v5.red = 0xFF0000;
    v5.green = 0xFF00;
    v5.blue = 0xFF;
    v5.rows({{0, 0, 0, 0}});
    const QByteArray v5Bytes = v5.build();
    const QByteArray validBytes = valid.build();

    // Some entries sit on a particular edge. INT_MIN has no positive counterpart in 32 bits, so
    // its height cannot simply be negated. A height of 32,768 is within the side limit and must
    // fail for want of data: 8 bytes a row need 262,144 bytes and only 16 are there.
    return {
        {"empty", {}},
        {"39 bytes", validBytes.left(39)},
        {"header size 12 (BITMAPCOREHEADER)", with([](DibBuilder& b) { b.headerSize = 12; })},
        {"header size 56", with([](DibBuilder& b) { b.headerSize = 56; })},
        {"header size 64", with([](DibBuilder& b) { b.headerSize = 64; })},
        {"width 0", with([](DibBuilder& b) { b.width = 0; })},
        {"width -1", with([](DibBuilder& b) { b.width = -1; })},
        {"width 32,769", with([](DibBuilder& b) { b.width = 32'769; })},
        {"height 0", with([](DibBuilder& b) { b.height = 0; })},
        {"height -32,769", with([](DibBuilder& b) { b.height = -32'769; })},
        {"height INT_MIN", with([](DibBuilder& b) { b.height = std::numeric_limits<std::int32_t>::min(); })},
        {"1-bit", with([](DibBuilder& b) { b.bitCount = 1; })},
        {"8-bit", with([](DibBuilder& b) { b.bitCount = 8; })},
        {"16-bit", with([](DibBuilder& b) { b.bitCount = 16; })},
        {"16-bit BI_BITFIELDS", with([](DibBuilder& b) {
             // The 5-6-5 masks are valid and the 16 pixel bytes exceed the 8 needed, which leaves
             // the bit depth as the reason to refuse.
             b.bitCount = 16;
             b.compression = 3;
             b.masksAfterHeader = true;
             b.red = 0xF800;
             b.green = 0x07E0;
             b.blue = 0x1F;
         })},
        {"BI_RLE8", with([](DibBuilder& b) { b.compression = 1; })},
        {"BI_RLE4", with([](DibBuilder& b) { b.compression = 2; })},
        {"BI_JPEG", with([](DibBuilder& b) { b.compression = 4; })},
        {"BI_PNG", with([](DibBuilder& b) { b.compression = 5; })},
        {"info header BI_BITFIELDS cut to 51 bytes", bitfieldsBytes.left(51)},
        {"info header BI_BITFIELDS with red mask 0",
         [&] {
             // Changes a copy, because the green-mask case starts from the same builder.
             auto b = bitfields;
             b.red = 0;
             return b.build();
         }()},
        {"info header BI_BITFIELDS with green mask 0",
         [&] {
             auto b = bitfields;
             b.green = 0;
             return b.build();
         }()},
        {"V5 header cut to 123 bytes", v5Bytes.left(123)},
        {"V5 BI_BITFIELDS with blue mask 0",
         [&] {
             auto b = v5;
             b.blue = 0;
             return b.build();
         }()},
        {"pixels one byte short", validBytes.left(validBytes.size() - 1)},
        {"24-bit row padding missing in the last row",
         dib(40, 3, 1, 24).rows({{1, 2, 3, 4, 5, 6, 7, 8, 9}}).build()},
        {"height claims far more rows than present", with([](DibBuilder& b) { b.height = 32'768; })},
    };
}

// Unsupported and truncated bitmaps yield none rather than a wrong or partial image.
TEST(DibConversionTest, rejectsUnsupportedAndTruncatedBitmaps) {
    for (const auto& c : rejectCases()) {
        SCOPED_TRACE(c.name);
        // Both entry points must report failure by an empty result, not by an exception.
        EXPECT_FALSE(dibToImage(c.bytes).has_value());
        EXPECT_FALSE(dibToPng(c.bytes).has_value());
    }
}

// Each side may be 32,768 pixels long, not more.
TEST(DibConversionTest, acceptsSidesOf32768) {
    // One row of 32,768 four-byte pixels, exactly at the limit; rejectCases holds the widths and
    // heights one past it.
    auto wide = dib(40, 32'768, 1, 32);
    wide.pixels = QByteArray(32'768 * 4, '\x7F');
    const auto wideImage = dibToImage(wide.build());
    ASSERT_TRUE(wideImage.has_value());
    EXPECT_EQ(wideImage->width, 32'768);

    auto tall = dib(40, 1, -32'768, 24);
    // A 24-bit pixel takes three bytes, but each one-pixel row is padded to four, hence the same
    // byte count. The reported height must be positive although the stored one is negative.
    tall.pixels = QByteArray(32'768 * 4, '\x7F');
    const auto tallImage = dibToImage(tall.build());
    ASSERT_TRUE(tallImage.has_value());
    EXPECT_EQ(tallImage->height, 32'768);
}

// _shiftOf gives the position of the lowest set bit, or -1 for an empty mask; _bitCount gives the
// number of set bits, six for 0x07E0.
TEST(DibConversionTest, maskHelpers) {
    EXPECT_EQ(_shiftOf(0), -1);
    EXPECT_EQ(_shiftOf(0x000000FF), 0);
    EXPECT_EQ(_shiftOf(0x00FF0000), 16);
    EXPECT_EQ(_shiftOf(0x80000000), 31);
    EXPECT_EQ(_bitCount(0), 0);
    EXPECT_EQ(_bitCount(0x07E0), 6);
    EXPECT_EQ(_bitCount(0xFFFFFFFF), 32);
}

// Channels of every width come out as 8-bit values with full scale at 255.
TEST(DibConversionTest, extractWidensAndNarrowsChannels) {
    struct Case {
        std::uint32_t mask;
        std::uint32_t value; // the channel value before widening
        std::uint8_t expected;
    };
    // Up to 8 bits the results equal value * 255 / maximum, rounded to nearest: 32 of 63 is 129.5
    // and gives 130, 1 of 3 gives 85. Above 8 bits the low bits are dropped: 512 in 10 bits is 512
    // >> 2, or 128.
    const Case cases[] = {
        {0x001F, 31, 255},
        {0x001F, 16, 132},
        {0x001F, 0, 0}, // 5 bits
        {0x07E0, 63, 255},
        {0x07E0, 32, 130}, // 6 bits
        {0x000F, 15, 255},
        {0x000F, 8, 136},       // 4 bits
        {0x7F00, 127, 255},     // 7 bits
        {0xFF0000, 0xAB, 0xAB}, // 8 bits as they are
        {0x0001, 1, 255},
        {0x0003, 1, 85},
        {0x0007, 7, 255}, // 1 to 3 bits scale up
        {0x3FF, 1023, 255},
        {0x3FF, 512, 128},
        {0xFFFFFFFF, 0xFFFFFFFF, 255}, // wider keeps the top 8 bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "mask " << c.mask << " value " << c.value);
        // The table holds plain channel values, so each is moved into its mask's place first: 63
        // under 0x07E0 becomes 63 << 5, which fills the mask.
        const int shift = _shiftOf(c.mask);
        EXPECT_EQ(_extract(c.value << shift, c.mask, shift), c.expected);
    }
}

// A 2 x 1 PNG becomes 48 bytes: the 40-byte header, then the pixels as blue, green, red, 255.
TEST(DibConversionTest, pngToDibWritesABottomUpBitmap) {
    // Alphas of 0 and 128 show that transparency is discarded, not blended into the colour.
    const QByteArray png = encodePng({2, 1, rgbaBytes({{10, 20, 30, 0}, {40, 50, 60, 128}})});
    const QByteArray bytes = pngToDib(png);
    ASSERT_EQ(bytes.size(), 48);
    // Multi-byte fields are little-endian, so 28000000 is 40. The image size of 8 is two pixels of
    // four bytes.
    const QByteArray expectedHeader = QByteArray::fromHex("28000000" // header size 40
                                                          "02000000" // width
                                                          "01000000" // height, bottom-up
                                                          "0100"
                                                          "2000"     // planes, bit count 32
                                                          "00000000" // BI_RGB
                                                          "08000000" // image size
                                                          "00000000000000000000000000000000");
    EXPECT_EQ(bytes.left(40).toHex(), expectedHeader.toHex());
    // 1e 14 0a ff is 30, 20, 10, 255: the first pixel with blue first.
    EXPECT_EQ(bytes.mid(40).toHex(), QByteArray::fromHex("1e140aff3c3228ff").toHex());
}

// Rows come out bottom row first, and the bitmap reads back as the image, now opaque.
TEST(DibConversionTest, pngToDibRoundTripsThroughDibToPng) {
    // Every pixel differs, so a swapped row or column would show. The reader's row order is pinned
    // by decodesEverySupportedForm, so a match here also pins the order in which pngToDib writes.
    const RgbaImage image{2, 2, rgbaBytes({{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}})};
    const auto back = dibToImage(pngToDib(encodePng(image)));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->pixels.toHex(' '),
              rgbaBytes({{1, 2, 3, 255}, {5, 6, 7, 255}, {9, 10, 11, 255}, {13, 14, 15, 255}}).toHex(' '));
}

// Unlike the bitmap readers, pngToDib reports bad input by throwing FormatError. The 30-byte cut
// keeps the signature but ends inside the first chunk, which runs to byte 33.
TEST(DibConversionTest, pngToDibRefusesBytesThatAreNotAPng) {
    for (const QByteArray& bytes :
         {QByteArray(), QByteArray("not a png"), encodePng({1, 1, QByteArray(4, 'x')}).left(30)}) {
        try {
            pngToDib(bytes);
            // Reached only when nothing was thrown; an exception of another type leaves the loop
            // and fails the test by itself.
            ADD_FAILURE() << "no error for " << bytes.toHex().constData();
        } catch (const FormatError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("invalid png"));
        }
    }
}

} // namespace
} // namespace brindle
