#pragma once

#include <QByteArray>

namespace brindle {

// Decoded pixels: rows top first, four bytes per pixel (red, green, blue, alpha), no padding.
struct RgbaImage {
    int width = 0;
    int height = 0;
    QByteArray pixels;

    qsizetype rowBytes() const { return qsizetype(width) * 4; }
};

} // namespace brindle
