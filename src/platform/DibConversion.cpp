#include "platform/DibConversion.h"

#include "core/Errors.h"
#include "platform/PngCodec.h"

#include <bit>
#include <cstdlib>

namespace brindle {
namespace {

constexpr std::uint32_t infoHeaderSize = 40;
constexpr std::uint32_t v4HeaderSize = 108;
constexpr std::uint32_t v5HeaderSize = 124;
constexpr std::uint32_t biRgb = 0;
constexpr std::uint32_t biBitfields = 3;
constexpr std::int64_t maxSide = 32'768;
constexpr std::uint32_t defaultRed = 0x00FF0000;
constexpr std::uint32_t defaultGreen = 0x0000FF00;
constexpr std::uint32_t defaultBlue = 0x000000FF;

// Callers check the bounds first.
std::uint32_t u32At(QByteArrayView bytes, qsizetype offset) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + offset;
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

std::uint16_t u16At(QByteArrayView bytes, qsizetype offset) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + offset;
    return std::uint16_t(p[0] | p[1] << 8);
}

void putU32(QByteArray& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out.append(char((value >> (8 * i)) & 0xFF));
    }
}

void putU16(QByteArray& out, std::uint16_t value) {
    out.append(char(value & 0xFF));
    out.append(char(value >> 8));
}

struct Layout {
    std::uint32_t red = 0;
    std::uint32_t green = 0;
    std::uint32_t blue = 0;
    std::uint32_t alpha = 0; // 0: no alpha channel
    qsizetype pixelOffset = 0;
};

// Where the masks and the pixels are, per header form; none when the bytes are too short.
std::optional<Layout> layoutOf(QByteArrayView dib, std::uint32_t headerSize, std::uint32_t compression) {
    Layout layout;
    if (headerSize == infoHeaderSize) {
        if (compression == biBitfields) {
            if (dib.size() < 52) {
                return std::nullopt;
            }
            layout = {u32At(dib, 40), u32At(dib, 44), u32At(dib, 48), 0, 52};
        } else {
            layout = {defaultRed, defaultGreen, defaultBlue, 0, 40};
        }
        return layout;
    }
    if (dib.size() < qsizetype(headerSize)) {
        return std::nullopt;
    }
    layout = {u32At(dib, 40), u32At(dib, 44), u32At(dib, 48), headerSize == v5HeaderSize ? u32At(dib, 52) : 0,
              qsizetype(headerSize)};
    if (compression == biRgb && layout.red == 0 && layout.green == 0 && layout.blue == 0) {
        layout = {defaultRed, defaultGreen, defaultBlue, 0, qsizetype(headerSize)};
    }
    return layout;
}

} // namespace

int _shiftOf(std::uint32_t mask) {
    return mask == 0 ? -1 : std::countr_zero(mask);
}

int _bitCount(std::uint32_t mask) {
    return std::popcount(mask);
}

std::uint8_t _extract(std::uint32_t pixel, std::uint32_t mask, int shift) {
    if (mask == 0 || shift < 0 || shift > 31) {
        return 0;
    }
    std::uint32_t value = (pixel & mask) >> shift;
    const int n = _bitCount(mask);
    if (n >= 4 && n <= 7) {
        // Replicate the top bits into the low ones, so full scale becomes 255.
        value = (value << (8 - n)) | (value >> (2 * n - 8));
    } else if (n < 4) {
        // Too few bits to replicate by one shift: scale instead (1 bit: 0 or 255).
        value = value * 255 / ((1u << n) - 1);
    } else if (n > 8) {
        value >>= n - 8;
    }
    return std::uint8_t(value & 0xFF);
}

std::optional<RgbaImage> dibToImage(QByteArrayView dib) {
    if (dib.size() < qsizetype(infoHeaderSize)) {
        return std::nullopt;
    }
    const std::uint32_t headerSize = u32At(dib, 0);
    const auto width = std::int64_t(std::int32_t(u32At(dib, 4)));
    const auto height = std::int64_t(std::int32_t(u32At(dib, 8)));
    const std::uint16_t bitCount = u16At(dib, 14);
    const std::uint32_t compression = u32At(dib, 16);
    if ((headerSize != infoHeaderSize && headerSize != v4HeaderSize && headerSize != v5HeaderSize) || width < 1 ||
        width > maxSide || height == 0 || std::abs(height) > maxSide ||
        (compression != biRgb && compression != biBitfields) || (bitCount != 24 && bitCount != 32)) {
        return std::nullopt;
    }
    const auto layout = layoutOf(dib, headerSize, compression);
    if (!layout || layout->red == 0 || layout->green == 0 || layout->blue == 0) {
        return std::nullopt;
    }
    const std::int64_t rows = std::abs(height);
    const std::int64_t stride = (width * bitCount + 31) / 32 * 4;
    if (dib.size() < layout->pixelOffset + stride * rows) {
        return std::nullopt;
    }

    const int redShift = _shiftOf(layout->red);
    const int greenShift = _shiftOf(layout->green);
    const int blueShift = _shiftOf(layout->blue);
    const int alphaShift = _shiftOf(layout->alpha);
    RgbaImage image{int(width), int(rows), QByteArray(width * rows * 4, Qt::Uninitialized)};
    auto* out = reinterpret_cast<unsigned char*>(image.pixels.data());
    const auto* base = reinterpret_cast<const unsigned char*>(dib.data()) + layout->pixelOffset;
    for (std::int64_t r = 0; r < rows; ++r) {
        const std::int64_t sourceRow = height < 0 ? r : rows - 1 - r;
        const unsigned char* in = base + sourceRow * stride;
        for (std::int64_t x = 0; x < width; ++x) {
            if (bitCount == 32) {
                const std::uint32_t pixel = std::uint32_t(in[0]) | std::uint32_t(in[1]) << 8 |
                                            std::uint32_t(in[2]) << 16 | std::uint32_t(in[3]) << 24;
                out[0] = _extract(pixel, layout->red, redShift);
                out[1] = _extract(pixel, layout->green, greenShift);
                out[2] = _extract(pixel, layout->blue, blueShift);
                out[3] = layout->alpha != 0 ? _extract(pixel, layout->alpha, alphaShift) : 255;
                in += 4;
            } else {
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
                out[3] = 255;
                in += 3;
            }
            out += 4;
        }
    }
    return image;
}

std::optional<QByteArray> dibToPng(QByteArrayView dib) {
    auto image = dibToImage(dib);
    if (!image) {
        return std::nullopt;
    }
    return encodePng(*image);
}

QByteArray pngToDib(QByteArrayView png) {
    const auto image = decodePng(png);
    if (!image) {
        throw FormatError(QStringLiteral("invalid png"));
    }
    const qsizetype rowBytes = image->rowBytes();
    const qsizetype imageSize = rowBytes * image->height;
    QByteArray dib;
    dib.reserve(infoHeaderSize + imageSize);
    putU32(dib, infoHeaderSize);
    putU32(dib, std::uint32_t(image->width));
    putU32(dib, std::uint32_t(image->height));
    putU16(dib, 1);
    putU16(dib, 32);
    putU32(dib, biRgb);
    putU32(dib, std::uint32_t(imageSize));
    for (int i = 0; i < 4; ++i) {
        putU32(dib, 0);
    }
    dib.resize(infoHeaderSize + imageSize);
    auto* out = reinterpret_cast<unsigned char*>(dib.data()) + infoHeaderSize;
    const auto* pixels = reinterpret_cast<const unsigned char*>(image->pixels.constData());
    for (qsizetype y = image->height - 1; y >= 0; --y) {
        const unsigned char* in = pixels + y * rowBytes;
        for (int x = 0; x < image->width; ++x, in += 4, out += 4) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            out[3] = 0xFF;
        }
    }
    return dib;
}

} // namespace brindle
