#pragma once

#include "platform/RgbaImage.h"

#include <QByteArray>
#include <QByteArrayView>
#include <optional>

namespace brindle {

// Our one PNG form: 8-bit RGBA, Paeth row filter, compression level 6, so the same pixels
// always give the same bytes and the same content hash.
QByteArray encodePng(const RgbaImage& image);

// Any PNG (palette, grey, 16-bit, interlaced, with or without transparency) as 8-bit RGBA;
// none when the bytes do not decode or the image is larger than 32,768 on a side.
std::optional<RgbaImage> decodePng(QByteArrayView png);

} // namespace brindle
