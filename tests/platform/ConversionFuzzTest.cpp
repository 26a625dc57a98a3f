#include "DibBuilder.h"
#include "TestPngWriter.h"
#include "core/Errors.h"
#include "platform/DibConversion.h"
#include "platform/PngCodec.h"

#include <QtEndian>
#include <gtest/gtest.h>
#include <random>

namespace brindle {
namespace {

// Bytes from other programs must never crash the converters nor make them read out of bounds
// (run under AddressSanitizer with -DBRINDLE_SANITIZE=ON). Fixed seeds keep failures repeatable.

QByteArray randomBytes(std::mt19937& rng, int size) {
    QByteArray out(size, '\0');
    for (char& c : out) {
        c = char(rng() & 0xFF);
    }
    return out;
}

std::vector<QByteArray> dibSeeds() {
    std::vector<QByteArray> seeds;
    for (std::uint32_t header : {40u, 108u, 124u}) {
        for (std::uint16_t bits : {24, 32}) {
            for (std::uint32_t compression : {0u, 3u}) {
                for (std::int32_t height : {3, -3}) {
                    test::DibBuilder b;
                    b.headerSize = header;
                    b.width = 3;
                    b.height = height;
                    b.bitCount = bits;
                    b.compression = compression;
                    b.masksAfterHeader = compression == 3;
                    b.red = 0x00FF0000;
                    b.green = 0x0000FF00;
                    b.blue = 0x000000FF;
                    b.alpha = 0xFF000000;
                    b.pixels = QByteArray(12 * 3, '\x55');
                    seeds.push_back(b.build());
                }
            }
        }
    }
    return seeds;
}

// Mutations aimed at the fields the reader trusts: sizes, masks, bit count, compression.
QByteArray mutateDib(std::mt19937& rng, QByteArray dib) {
    static const std::uint32_t interesting[] = {
        0,          1,          2,          3,          8,          16,        24,     32,
        40,         108,        124,        0x7FFF,     0x8000,     0x8001,    0xFFFF, 0x7FFFFFFF,
        0x80000000, 0xFFFFFFFF, 0xFFFF8000, 0xFFFF7FFF, 0x00FF0000, 0x0000001F};
    const int edits = 1 + int(rng() % 4);
    for (int i = 0; i < edits && !dib.isEmpty(); ++i) {
        switch (rng() % 4) {
        case 0: { // an interesting 32-bit value at a header field
            const qsizetype at = qsizetype(rng() % 14) * 4;
            if (at + 4 <= dib.size()) {
                qToLittleEndian<quint32>(interesting[rng() % std::size(interesting)], dib.data() + at);
            }
            break;
        }
        case 1: // a random byte anywhere
            dib[rng() % dib.size()] = char(rng() & 0xFF);
            break;
        case 2: // cut short
            dib.truncate(rng() % dib.size());
            break;
        default: // bit count
            if (dib.size() >= 16) {
                qToLittleEndian<quint16>(quint16(interesting[rng() % std::size(interesting)]),
                                         dib.data() + 14);
            }
        }
    }
    return dib;
}

TEST(ConversionFuzzTest, dibToPngSurvivesMalformedBitmaps) {
    std::mt19937 rng(20240611);
    const auto seeds = dibSeeds();
    int converted = 0;
    for (int round = 0; round < 20'000; ++round) {
        const QByteArray input = round % 10 == 0 ? randomBytes(rng, int(rng() % 200))
                                                 : mutateDib(rng, seeds[rng() % seeds.size()]);
        if (const auto png = dibToPng(input)) {
            ++converted;
            ASSERT_TRUE(decodePng(*png).has_value()) << input.toHex().constData();
        }
    }
    // Some mutations must stay valid, or the loop would only ever test the first checks.
    EXPECT_GT(converted, 100);
}

TEST(ConversionFuzzTest, dibToPngSurvivesEveryTruncation) {
    for (const QByteArray& seed : dibSeeds()) {
        for (qsizetype length = 0; length < seed.size(); ++length) {
            EXPECT_FALSE(dibToPng(seed.left(length)).has_value());
        }
        EXPECT_TRUE(dibToPng(seed).has_value());
    }
}

std::vector<QByteArray> pngSeeds() {
    std::vector<QByteArray> seeds;
    seeds.push_back(encodePng({4, 3, QByteArray(48, '\x21')}));
    auto makeTest = [](int depth, int type, int width, bool interlaced) {
        test::TestPng p;
        p.width = width;
        p.height = 5;
        p.bitDepth = depth;
        p.colorType = type;
        p.interlaced = interlaced;
        const int channels = type == PNG_COLOR_TYPE_RGB_ALPHA    ? 4
                             : type == PNG_COLOR_TYPE_RGB        ? 3
                             : type == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                 : 1;
        const int rowBytes = (width * channels * depth + 7) / 8;
        for (int y = 0; y < p.height; ++y) {
            p.rows.push_back(QByteArray(rowBytes, char(0x11 * (y + 1))));
        }
        if (type == PNG_COLOR_TYPE_PALETTE) {
            p.palette.assign(std::size_t(1) << depth, png_color{9, 8, 7});
            p.paletteAlpha = {0, 100};
        }
        return p.write();
    };
    seeds.push_back(makeTest(8, PNG_COLOR_TYPE_PALETTE, 6, false));
    seeds.push_back(makeTest(2, PNG_COLOR_TYPE_PALETTE, 6, true));
    seeds.push_back(makeTest(16, PNG_COLOR_TYPE_RGB_ALPHA, 6, true));
    seeds.push_back(makeTest(1, PNG_COLOR_TYPE_GRAY, 6, false));
    seeds.push_back(makeTest(16, PNG_COLOR_TYPE_GRAY_ALPHA, 6, false));
    return seeds;
}

// Alters chunk contents and then fixes the CRCs, so the damage reaches the decoder's
// handling of headers, palettes and image data instead of stopping at the checksum.
QByteArray mutatePng(std::mt19937& rng, QByteArray file) {
    const int edits = 1 + int(rng() % 3);
    for (int i = 0; i < edits && file.size() > 8; ++i) {
        const qsizetype at = 8 + qsizetype(rng() % (file.size() - 8));
        file[at] = char(rng() % 3 == 0 ? 0xFF : rng() & 0xFF);
    }
    for (qsizetype at = 8; at + 12 <= file.size();) {
        const quint32 length = qFromBigEndian<quint32>(file.constData() + at);
        if (length > quint32(file.size() - at - 12)) {
            break;
        }
        qToBigEndian<quint32>(test::pngCrc(QByteArrayView(file).sliced(at + 4, 4 + length)),
                              file.data() + at + 8 + length);
        at += 12 + length;
    }
    if (rng() % 4 == 0) {
        file.truncate(qsizetype(rng() % file.size()));
    }
    return file;
}

TEST(ConversionFuzzTest, pngDecoderSurvivesMalformedFiles) {
    std::mt19937 rng(7);
    const auto seeds = pngSeeds();
    int decoded = 0;
    for (int round = 0; round < 20'000; ++round) {
        QByteArray input = round % 10 == 0
                               ? QByteArray("\x89PNG\r\n\x1a\n") + randomBytes(rng, int(rng() % 300))
                               : mutatePng(rng, seeds[rng() % seeds.size()]);
        if (const auto image = decodePng(input)) {
            ++decoded;
            ASSERT_EQ(image->pixels.size(), qsizetype(image->width) * image->height * 4);
        }
        try {
            const QByteArray dib = pngToDib(input);
            ASSERT_TRUE(dibToImage(dib).has_value());
        } catch (const FormatError&) {
        }
    }
    EXPECT_GT(decoded, 100);
}

// The offset just past the last image data chunk: a file cut before it lacks pixels.
qsizetype endOfImageData(const QByteArray& png) {
    qsizetype end = 0;
    for (qsizetype at = 8; at + 12 <= png.size();) {
        const quint32 length = qFromBigEndian<quint32>(png.constData() + at);
        at += 12 + length;
        if (png.mid(at - 8 - length, 4) == "IDAT") {
            end = at;
        }
    }
    return end;
}

// A file cut before the end of its image data decodes to nothing, never to a partial image;
// one that lacks only its end marker decodes to nothing or to the whole image.
TEST(ConversionFuzzTest, pngDecoderSurvivesEveryTruncation) {
    for (const QByteArray& seed : pngSeeds()) {
        const auto whole = decodePng(seed);
        ASSERT_TRUE(whole.has_value());
        const qsizetype imageDataEnd = endOfImageData(seed);
        ASSERT_GT(imageDataEnd, 0);
        for (qsizetype length = 0; length < seed.size(); ++length) {
            const auto cut = decodePng(seed.left(length));
            if (length < imageDataEnd) {
                EXPECT_FALSE(cut.has_value()) << "cut at " << length << " of " << seed.size();
            } else if (cut) {
                EXPECT_EQ(cut->pixels, whole->pixels) << "cut at " << length;
            }
        }
    }
}

} // namespace
} // namespace brindle
