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

// An n-bit channel value as 8 bits, full scale at 255.
std::uint8_t widen(std::uint32_t value, int bits) {
    if (bits >= 4 && bits <= 7) {
        // Replicate the top bits into the low ones.
        value = (value << (8 - bits)) | (value >> (2 * bits - 8));
    } else if (bits < 4) {
        // Too few bits to replicate by one shift: scale instead (1 bit: 0 or 255).
        value = value * 255 / ((1u << bits) - 1);
    } else if (bits > 8) {
        value >>= bits - 8;
    }
    return std::uint8_t(value & 0xFF);
}

// One colour channel of a 32-bit pixel; the set bits are counted once per bitmap, not per pixel.
struct Channel {
    std::uint32_t mask;
    int shift;
    int bits;

    explicit Channel(std::uint32_t m) : mask(m), shift(_shiftOf(m)), bits(_bitCount(m)) {}
    std::uint8_t of(std::uint32_t pixel) const { return widen((pixel & mask) >> shift, bits); }
};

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
    return widen((pixel & mask) >> shift, _bitCount(mask));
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

    const Channel red(layout->red);
    const Channel green(layout->green);
    const Channel blue(layout->blue);
    const bool hasAlpha = layout->alpha != 0;
    const Channel alpha(hasAlpha ? layout->alpha : 0xFF);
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
                out[0] = red.of(pixel);
                out[1] = green.of(pixel);
                out[2] = blue.of(pixel);
                out[3] = hasAlpha ? alpha.of(pixel) : 255;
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
