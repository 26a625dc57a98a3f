#pragma once

#include "platform/DibPixels.h"
#include "platform/RgbaImage.h"

#include <QByteArray>
#include <QByteArrayView>
#include <optional>

namespace brindle {

// The pixels of a device-independent bitmap (BITMAPINFOHEADER, V4 or V5; 24 or 32 bits;
// BI_RGB or BI_BITFIELDS), top row first. None for any other form and for truncated bytes.
std::optional<RgbaImage> dibToImage(QByteArrayView dib);

// The same bitmap as our PNG, or none when it is not in a supported form.
std::optional<QByteArray> dibToPng(QByteArrayView dib);

// A 32-bit bottom-up BI_RGB bitmap with a 40-byte header; alpha is dropped (every pixel opaque).
QByteArray imageToDib(const RgbaImage& image);

// imageToDib of the decoded PNG. Throws FormatError "invalid png" when the bytes do not decode.
QByteArray pngToDib(QByteArrayView png);

} // namespace brindle
