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

// The same pixels with every alpha at 255, as an image form without transparency keeps them.
inline RgbaImage opaque(RgbaImage image) {
    for (qsizetype i = 3; i < image.pixels.size(); i += 4) {
        image.pixels[i] = char(0xFF);
    }
    return image;
}

} // namespace brindle
