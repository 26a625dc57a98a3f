#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace brindle {

// Device-independent bitmaps (the Windows clipboard's image form) read and written as plain
// bytes, free of any toolkit: the Win32 layer and the converters to PNG share it.

// Where the pixels of a supported bitmap are and how to read them.
struct DibShape {
    int width = 0;
    int height = 0; // rows of the image
    bool topDown = false;
    int bitCount = 0; // 24 or 32
    std::int64_t stride = 0;
    std::int64_t pixelOffset = 0;
    std::uint32_t red = 0;
    std::uint32_t green = 0;
    std::uint32_t blue = 0;
    std::uint32_t alpha = 0; // 0: no alpha channel, every pixel opaque

    std::size_t rgbaBytes() const { return std::size_t(width) * std::size_t(height) * 4; }
};

// The shape of a bitmap with a BITMAPINFOHEADER, V4 or V5 header; 24 or 32 bits; BI_RGB or
// BI_BITFIELDS. None for any other form and for truncated bytes.
std::optional<DibShape> dibShape(std::span<const unsigned char> dib);

// Writes the bitmap's pixels as RGBA, top row first, into `rgba` (shape.rgbaBytes() long).
void dibPixels(std::span<const unsigned char> dib, const DibShape& shape, unsigned char* rgba);

// The size of the bitmap that writeDib makes.
std::size_t dibSizeFor(int width, int height);

// A 32-bit bottom-up BI_RGB bitmap with a 40-byte header from RGBA pixels (top row first) into
// `out` (dibSizeFor long); alpha is dropped, every pixel opaque.
void writeDib(int width, int height, const unsigned char* rgba, unsigned char* out);

// Helpers of the bitmap reader, public for their tests.
// Trailing zero bits of the mask; -1 for a mask of 0.
int _shiftOf(std::uint32_t mask);
// Set bits of the mask.
int _bitCount(std::uint32_t mask);
// The channel under `mask` in a 32-bit pixel, widened or narrowed to 8 bits.
std::uint8_t _extract(std::uint32_t pixel, std::uint32_t mask, int shift);

} // namespace brindle
