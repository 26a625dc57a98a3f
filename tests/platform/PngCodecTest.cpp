/*
 * Tests PNG decoding and encoding in both directions. Decoding is fed files built by TestPng,
 * which can take forms our encoder does not write, and is compared with RGBA bytes worked out by
 * hand. Encoding is checked by taking the file apart into chunks and inflating its image data,
 * then by decoding it again. Bad input is reported in two ways: decodePng gives an empty optional,
 * while encodePng throws ArgumentError.
 */
#include "platform/PngCodec.h"

#include "TestPngWriter.h"
#include "core/Errors.h"

#include <QtEndian>
#include <functional>
#include <gtest/gtest.h>

namespace brindle {
namespace {

using test::TestPng;

// Takes ints so that values above 127 can be listed without narrowing errors; each is cut to its
// low byte.
QByteArray bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values) {
        out.append(char(v));
    }
    return out;
}

// Rows hold samples already packed at the given bit depth, so a 1-bit row of three pixels is one
// byte with its five low bits unused.
TestPng png(int width, int height, int bitDepth, int colorType, std::vector<QByteArray> rows) {
    TestPng p;
    p.width = width;
    p.height = height;
    p.bitDepth = bitDepth;
    p.colorType = colorType;
    p.rows = std::move(rows);
    return p;
}

// The picture is made by a function so that a case can also set a palette or transparency before
// the file is written.
struct DecodeCase {
    const char* name;
    std::function<TestPng()> make;
    QByteArray expected; // RGBA, top row first
};

// Depths under 8 bits are stretched to the full range: a 2-bit grey is multiplied by 85 (2 gives
// 170) and a 4-bit grey by 17 (8 gives 136).
const std::vector<DecodeCase>& decodeCases() {
    static const std::vector<DecodeCase> cases = {
        {"grey 1-bit", [] { return png(3, 1, 1, PNG_COLOR_TYPE_GRAY, {bytes({0b1010'0000})}); },
         bytes({255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255})},
        {"grey 2-bit", [] { return png(4, 1, 2, PNG_COLOR_TYPE_GRAY, {bytes({0b00'01'10'11})}); },
         bytes({0, 0, 0, 255, 85, 85, 85, 255, 170, 170, 170, 255, 255, 255, 255, 255})},
        {"grey 4-bit", [] { return png(2, 1, 4, PNG_COLOR_TYPE_GRAY, {bytes({0xF8})}); },
         bytes({255, 255, 255, 255, 136, 136, 136, 255})},
        {"grey 8-bit", [] { return png(1, 1, 8, PNG_COLOR_TYPE_GRAY, {bytes({0x42})}); },
         bytes({0x42, 0x42, 0x42, 255})},
        {"grey 16-bit",
         [] {
             // Both bytes of each 16-bit sample are equal, so scaling and dropping the low byte
             // agree: 0x8080 is 128 times 257 and gives 128 either way.
             return png(2, 1, 16, PNG_COLOR_TYPE_GRAY, {bytes({0xFF, 0xFF, 0x80, 0x80})});
         },
         bytes({255, 255, 255, 255, 128, 128, 128, 255})},
        {"grey and alpha 8-bit",
         [] {
             return png(1, 1, 8, PNG_COLOR_TYPE_GRAY_ALPHA, {bytes({0x40, 0x80})});
         },
         bytes({0x40, 0x40, 0x40, 0x80})},
        {"grey 8-bit with a transparent grey value",
         [] {
             auto p = png(2, 1, 8, PNG_COLOR_TYPE_GRAY, {bytes({5, 6})});
             // The fields are index, red, green, blue, grey, so the 5 is the grey value that turns
             // transparent.
             p.transparent = png_color_16{0, 0, 0, 0, 5};
             return p;
         },
         bytes({5, 5, 5, 0, 6, 6, 6, 255})},
        {"RGB 8-bit",
         [] {
             return png(1, 1, 8, PNG_COLOR_TYPE_RGB, {bytes({1, 2, 3})});
         },
         bytes({1, 2, 3, 255})},
        {"RGB 8-bit with a transparent colour",
         [] {
             auto p = png(2, 1, 8, PNG_COLOR_TYPE_RGB, {bytes({1, 2, 3, 4, 5, 6})});
             p.transparent = png_color_16{0, 1, 2, 3, 0};
             return p;
         },
         bytes({1, 2, 3, 0, 4, 5, 6, 255})},
        {"RGB 16-bit",
         [] {
             return png(1, 1, 16, PNG_COLOR_TYPE_RGB, {bytes({0x01, 0x01, 0xFE, 0xFE, 0x80, 0x80})});
         },
         bytes({1, 254, 128, 255})},
        {"RGBA 16-bit",
         [] {
             return png(1, 1, 16, PNG_COLOR_TYPE_RGBA,
                        {bytes({0x10, 0x10, 0x20, 0x20, 0x30, 0x30, 0x80, 0x80})});
         },
         bytes({16, 32, 48, 128})},
        {"palette 8-bit with partial transparency",
         [] {
             auto p = png(3, 1, 8, PNG_COLOR_TYPE_PALETTE, {bytes({0, 1, 2})});
             p.palette = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}};
             // Shorter than the palette on purpose: entry 2 has no alpha of its own and must come
             // out opaque.
             p.paletteAlpha = {0, 128};
             return p;
         },
         bytes({10, 20, 30, 0, 40, 50, 60, 128, 70, 80, 90, 255})},
        {"palette 1-bit",
         [] {
             // The top three bits are the indexes 0, 1, 1, which give black, red, red.
             auto p = png(3, 1, 1, PNG_COLOR_TYPE_PALETTE, {bytes({0b0110'0000})});
             p.palette = {{0, 0, 0}, {255, 0, 0}};
             return p;
         },
         bytes({0, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255})},
        {"palette 4-bit, two rows",
         [] {
             // Two pixels per byte, high half first: 0x01 is indexes 0, 1 and 0x10 is 1, 0. The
             // mirrored rows show a swap of either halves or rows.
             auto p = png(2, 2, 4, PNG_COLOR_TYPE_PALETTE, {bytes({0x01}), bytes({0x10})});
             p.palette = {{1, 1, 1}, {2, 2, 2}};
             return p;
         },
         bytes({1, 1, 1, 255, 2, 2, 2, 255, 2, 2, 2, 255, 1, 1, 1, 255})},
    };
    return cases;
}

// Every colour type and depth that other programs write comes out as 8-bit RGBA.
TEST(PngCodecTest, decodesEveryColourTypeAndDepth) {
    for (const auto& c : decodeCases()) {
        SCOPED_TRACE(c.name);
        const auto image = decodePng(c.make().write());
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(qsizetype(image->width) * image->height * 4, c.expected.size());
        // Compared as hex so that a failure prints readable bytes.
        EXPECT_EQ(image->pixels.toHex(' '), c.expected.toHex(' '));
    }
}

// An interlaced (Adam7) image decodes to the same pixels as its plain form.
TEST(PngCodecTest, decodesInterlacedImages) {
    for (int colorType : {PNG_COLOR_TYPE_RGB_ALPHA, PNG_COLOR_TYPE_GRAY}) {
        const int channels = colorType == PNG_COLOR_TYPE_GRAY ? 1 : 4;
        // Neither side is a multiple of 8, the Adam7 block size, so the interlace passes must cope
        // with partial blocks.
        TestPng p = png(9, 7, 8, colorType, {});
        for (int y = 0; y < p.height; ++y) {
            QByteArray row;
            for (int x = 0; x < p.width * channels; ++x) {
                // The sum wraps past 255; it only has to vary along both axes so that a misplaced
                // pixel shows.
                row.append(char(y * 31 + x * 7));
            }
            p.rows.push_back(row);
        }
        const auto plain = decodePng(p.write());
        p.interlaced = true;
        const auto interlaced = decodePng(p.write());
        ASSERT_TRUE(plain && interlaced);
        EXPECT_EQ(interlaced->pixels, plain->pixels);
    }
}

// The length and CRC are not kept; the length is that of data.
struct Chunk {
    QByteArray type;
    QByteArray data;
};

// Starts after the 8-byte signature. A chunk takes 12 bytes besides its data (length, type and
// CRC, 4 each), so an IHDR with 13 data bytes at 8 puts the next chunk at 33. The CRC is not
// checked.
std::vector<Chunk> chunksOf(const QByteArray& file) {
    std::vector<Chunk> chunks;
    for (qsizetype at = 8; at + 12 <= file.size();) {
        const auto length = qFromBigEndian<quint32>(file.constData() + at);
        chunks.push_back({file.mid(at + 4, 4), file.mid(at + 8, length)});
        at += 12 + length;
    }
    return chunks;
}

// Our PNG form: 8-bit RGBA, not interlaced, every row Paeth-filtered, zlib at level 6.
TEST(PngCodecTest, encodesRgba8WithPaethAtLevel6) {
    const int width = 5;
    const int height = 3;
    QByteArray pixels;
    for (int i = 0; i < width * height * 4; ++i) {
        pixels.append(char(i * 13));
    }
    const QByteArray file = encodePng({width, height, pixels});
    ASSERT_TRUE(file.startsWith("\x89PNG\r\n\x1a\n"));
    const auto chunks = chunksOf(file);
    ASSERT_FALSE(chunks.empty());
    ASSERT_EQ(chunks.front().type, "IHDR");
    const QByteArray& ihdr = chunks.front().data;
    EXPECT_EQ(qFromBigEndian<quint32>(ihdr.constData()), quint32(width));
    EXPECT_EQ(qFromBigEndian<quint32>(ihdr.constData() + 4), quint32(height));
    EXPECT_EQ(ihdr.mid(8).toHex(), "0806000000"); // depth 8, RGBA, deflate, adaptive filters, no interlace

    // A PNG may split its zlib stream over several IDAT chunks, so they are joined in file order
    // before inflating.
    QByteArray idat;
    for (const auto& chunk : chunks) {
        if (chunk.type == "IDAT") {
            idat += chunk.data;
        }
    }
    ASSERT_GE(idat.size(), 2);
    EXPECT_EQ(idat[0] & 0x0F, 8);            // deflate
    EXPECT_EQ((uchar(idat[1]) >> 6) & 3, 2); // the level field of level 6, the default
    // Each inflated row begins with one filter byte: 1 + 5 * 4 = 21 bytes, so the filter bytes sit
    // at 0, 21 and 42.
    const int rowBytes = 1 + width * 4;
    // qUncompress wants the expected size as 4 big-endian bytes ahead of the zlib data, here 63.
    QByteArray sized(4, '\0');
    qToBigEndian<quint32>(quint32(rowBytes * height), sized.data());
    const QByteArray raw = qUncompress(sized + idat);
    ASSERT_EQ(raw.size(), rowBytes * height);
    for (int y = 0; y < height; ++y) {
        EXPECT_EQ(int(raw[y * rowBytes]), 4) << "row " << y << " is not Paeth-filtered";
    }

    const auto decoded = decodePng(file);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->pixels, pixels);
    EXPECT_EQ(encodePng({width, height, pixels}), file); // same pixels, same bytes, same hash
}

// A 2 by 2 image needs 16 bytes, so 15 is one short. The 0 by 0 case has a matching empty buffer
// and is refused for its size alone.
TEST(PngCodecTest, encoderRefusesPixelsThatDoNotMatchTheSize) {
    EXPECT_THROW(encodePng({2, 2, QByteArray(15, 'x')}), ArgumentError);
    EXPECT_THROW(encodePng({0, 0, {}}), ArgumentError);
}

// Works on its own copy of the file. The CRC has to be computed last, since it covers the new
// width and height; a stale one would make the file invalid for a reason other than its size.
QByteArray withIhdrSize(QByteArray file, quint32 width, quint32 height) {
    // IHDR data starts at 16; its CRC covers type and data (12..29) and sits at 29.
    qToBigEndian<quint32>(width, file.data() + 16);
    qToBigEndian<quint32>(height, file.data() + 20);
    qToBigEndian<quint32>(test::pngCrc(QByteArrayView(file).sliced(12, 17)), file.data() + 29);
    return file;
}

// A PNG may claim sizes that would take gigabytes to decode; it is refused before allocating.
TEST(PngCodecTest, refusesOversizedImages) {
    const QByteArray small = encodePng({1, 1, QByteArray(4, 'x')});
    ASSERT_TRUE(decodePng(withIhdrSize(small, 1, 1)).has_value()); // the patch itself keeps the file valid
    // One more than 32,768 on one side, though the image would need just 131,076 bytes of RGBA.
    EXPECT_FALSE(decodePng(withIhdrSize(small, 32'769, 1)).has_value());
    EXPECT_FALSE(decodePng(withIhdrSize(small, 1, 40'000)).has_value());
    // Both sides are below those in the cases above, but 900 million pixels at 4 bytes each come
    // to 3.6 GB.
    EXPECT_FALSE(decodePng(withIhdrSize(small, 30'000, 30'000)).has_value());
}

// Covers empty input, another format's signature and a file that starts as a valid PNG; each must
// give an empty optional and not throw.
TEST(PngCodecTest, refusesBytesThatAreNotAPng) {
    EXPECT_FALSE(decodePng({}).has_value());
    EXPECT_FALSE(decodePng("GIF89a").has_value());
    const QByteArray good = encodePng({3, 3, QByteArray(36, 'x')});
    EXPECT_FALSE(decodePng(good.left(good.size() / 2)).has_value()); // image data cut short
}

} // namespace
} // namespace brindle
