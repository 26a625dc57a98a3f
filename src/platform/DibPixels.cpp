/*
 * Reads and writes device-independent bitmaps as plain bytes, with RGBA, top row first, on the
 * other side. dibShape checks the header and the length and records size, masks, stride and pixel
 * offset in a DibShape; dibPixels relies on that shape and checks nothing itself, so it must get
 * the same bytes. For writing, the caller allocates dibSizeFor bytes and writeDib fills them.
 * Numbers are put together byte by byte, little-endian, so host byte order and alignment do not
 * matter.
 */
#include "platform/DibPixels.h"

#include <bit>
#include <cstdlib>

namespace brindle {
namespace {

constexpr std::uint32_t infoHeaderSize = 40;
constexpr std::uint32_t v4HeaderSize = 108;
constexpr std::uint32_t v5HeaderSize = 124;
constexpr std::uint32_t biRgb = 0;
constexpr std::uint32_t biBitfields = 3;
// Keeps size sums well within 64 bits; 32768 * 32768 * 4 is 4 GiB, already too much for 32 bits.
constexpr std::int64_t maxSide = 32'768;
constexpr std::uint32_t defaultRed = 0x00FF0000;
constexpr std::uint32_t defaultGreen = 0x0000FF00;
constexpr std::uint32_t defaultBlue = 0x000000FF;

// Callers check the bounds first.
std::uint32_t u32At(std::span<const unsigned char> bytes, std::size_t offset) {
    const unsigned char* p = bytes.data() + offset;
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

std::uint16_t u16At(std::span<const unsigned char> bytes, std::size_t offset) {
    const unsigned char* p = bytes.data() + offset;
    return std::uint16_t(p[0] | p[1] << 8);
}

unsigned char* putU32(unsigned char* out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        *out++ = (unsigned char)((value >> (8 * i)) & 0xFF);
    }
    return out;
}

unsigned char* putU16(unsigned char* out, std::uint16_t value) {
    *out++ = (unsigned char)(value & 0xFF);
    *out++ = (unsigned char)(value >> 8);
    return out;
}

// Sets the masks and the pixel offset per header form; false when the bytes are too short.
bool findLayout(std::span<const unsigned char> dib, std::uint32_t headerSize, std::uint32_t compression,
                DibShape& shape) {
    if (headerSize == infoHeaderSize) {
        if (compression == biBitfields) {
            // The three masks follow the 40-byte header: 40 + 3 * 4 = 52, where the pixels start.
            if (dib.size() < 52) {
                return false;
            }
            shape.red = u32At(dib, 40);
            shape.green = u32At(dib, 44);
            shape.blue = u32At(dib, 48);
            shape.pixelOffset = 52;
        } else {
            shape.red = defaultRed;
            shape.green = defaultGreen;
            shape.blue = defaultBlue;
            shape.pixelOffset = 40;
        }
        return true;
    }
    if (dib.size() < headerSize) {
        return false;
    }
    shape.red = u32At(dib, 40);
    shape.green = u32At(dib, 44);
    shape.blue = u32At(dib, 48);
    // Only the V5 header's alpha mask is used; a V4 bitmap comes out opaque.
    shape.alpha = headerSize == v5HeaderSize ? u32At(dib, 52) : 0;
    shape.pixelOffset = headerSize;
    // A BI_RGB header may leave its masks zero. dibShape would refuse those, so the default masks
    // are filled in and the pixels count as opaque.
    if (compression == biRgb && shape.red == 0 && shape.green == 0 && shape.blue == 0) {
        shape.red = defaultRed;
        shape.green = defaultGreen;
        shape.blue = defaultBlue;
        shape.alpha = 0;
    }
    return true;
}

// An n-bit channel value as 8 bits, full scale at 255.
std::uint8_t widen(std::uint32_t value, int bits) {
    // `bits` must not be 0, which would divide by zero below. With five bits, 31 becomes 248 | 7 =
    // 255 and 16 becomes 128 | 4 = 132.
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

    // Needs a mask that is not zero: _shiftOf gives -1 for zero, which is no valid shift.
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

// Unlike Channel, accepts a zero mask or an out-of-range shift and gives 0; it counts the mask's
// bits on each call.
std::uint8_t _extract(std::uint32_t pixel, std::uint32_t mask, int shift) {
    if (mask == 0 || shift < 0 || shift > 31) {
        return 0;
    }
    return widen((pixel & mask) >> shift, _bitCount(mask));
}

std::optional<DibShape> dibShape(std::span<const unsigned char> dib) {
    if (dib.size() < infoHeaderSize) {
        return std::nullopt;
    }
    const std::uint32_t headerSize = u32At(dib, 0);
    // Read as signed, then widened, so that abs() of the lowest 32-bit height does not overflow.
    const auto width = std::int64_t(std::int32_t(u32At(dib, 4)));
    const auto height = std::int64_t(std::int32_t(u32At(dib, 8)));
    const std::uint16_t bitCount = u16At(dib, 14);
    const std::uint32_t compression = u32At(dib, 16);
    if ((headerSize != infoHeaderSize && headerSize != v4HeaderSize && headerSize != v5HeaderSize) ||
        width < 1 || width > maxSide || height == 0 || std::abs(height) > maxSide ||
        (compression != biRgb && compression != biBitfields) || (bitCount != 24 && bitCount != 32)) {
        return std::nullopt;
    }
    DibShape shape;
    if (!findLayout(dib, headerSize, compression, shape) || shape.red == 0 || shape.green == 0 ||
        shape.blue == 0) {
        return std::nullopt;
    }
    shape.width = int(width);
    shape.height = int(std::abs(height));
    shape.topDown = height < 0;
    shape.bitCount = bitCount;
    // Rows are padded to a multiple of four bytes: 3 pixels of 24 bits are 72 bits, and (72 + 31)
    // / 32 * 4 = 12 bytes.
    shape.stride = (width * bitCount + 31) / 32 * 4;
    // The whole pixel area, the last row's padding included, must be there, or dibPixels would
    // read past the end.
    if (std::int64_t(dib.size()) < shape.pixelOffset + shape.stride * shape.height) {
        return std::nullopt;
    }
    return shape;
}

void dibPixels(std::span<const unsigned char> dib, const DibShape& shape, unsigned char* rgba) {
    const Channel red(shape.red);
    const Channel green(shape.green);
    const Channel blue(shape.blue);
    const bool hasAlpha = shape.alpha != 0;
    // 0xFF only avoids the shift of -1; hasAlpha keeps this channel from being applied.
    const Channel alpha(hasAlpha ? shape.alpha : 0xFF);
    unsigned char* out = rgba;
    const unsigned char* base = dib.data() + shape.pixelOffset;
    for (std::int64_t r = 0; r < shape.height; ++r) {
        // A bottom-up bitmap stores its last row first: with height 3, output row 0 comes from
        // stored row 2.
        const std::int64_t sourceRow = shape.topDown ? r : shape.height - 1 - r;
        const unsigned char* in = base + sourceRow * shape.stride;
        for (std::int64_t x = 0; x < shape.width; ++x) {
            if (shape.bitCount == 32) {
                const std::uint32_t pixel = std::uint32_t(in[0]) | std::uint32_t(in[1]) << 8 |
                                            std::uint32_t(in[2]) << 16 | std::uint32_t(in[3]) << 24;
                out[0] = red.of(pixel);
                out[1] = green.of(pixel);
                out[2] = blue.of(pixel);
                out[3] = hasAlpha ? alpha.of(pixel) : 255;
                in += 4;
            } else {
                // 24-bit pixels are read as blue, green, red whatever the masks say.
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
                out[3] = 255;
                in += 3;
            }
            out += 4;
        }
    }
}

std::size_t dibSizeFor(int width, int height) {
    // 32-bit rows need no padding: 2 by 3 pixels take 40 + 2 * 4 * 3 = 64 bytes.
    return infoHeaderSize + std::size_t(width) * 4 * std::size_t(height);
}

void writeDib(int width, int height, const unsigned char* rgba, unsigned char* out) {
    const std::size_t rowBytes = std::size_t(width) * 4;
    out = putU32(out, infoHeaderSize);
    out = putU32(out, std::uint32_t(width));
    // A positive height marks the rows as bottom-up, so the loop below starts from the last one.
    out = putU32(out, std::uint32_t(height));
    out = putU16(out, 1);
    out = putU16(out, 32);
    out = putU32(out, biRgb);
    out = putU32(out, std::uint32_t(rowBytes * std::size_t(height)));
    for (int i = 0; i < 4; ++i) {
        out = putU32(out, 0);
    }
    for (std::int64_t y = std::int64_t(height) - 1; y >= 0; --y) {
        const unsigned char* in = rgba + std::size_t(y) * rowBytes;
        for (int x = 0; x < width; ++x, in += 4, out += 4) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            out[3] = 0xFF;
        }
    }
}

} // namespace brindle
