#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <cstdint>
#include <optional>
#include <png.h>
#include <vector>

namespace brindle::test {

// Writes PNGs in forms our own encoder never makes (palette, grey, 16-bit, interlaced), so
// the decoder can be tried on what other programs produce.
struct TestPng {
    int width = 1;
    int height = 1;
    int bitDepth = 8;
    int colorType = PNG_COLOR_TYPE_RGB;
    bool interlaced = false;
    std::vector<QByteArray> rows; // packed as the PNG stores them, 16-bit samples big-endian
    std::vector<png_color> palette;
    std::vector<png_byte> paletteAlpha;      // tRNS of a palette image
    std::optional<png_color_16> transparent; // tRNS of a grey or RGB image

    QByteArray write() const;
};

// The CRC that closes each PNG chunk, for tests that alter a chunk and keep it well-formed.
std::uint32_t pngCrc(QByteArrayView typeAndData);

} // namespace brindle::test
