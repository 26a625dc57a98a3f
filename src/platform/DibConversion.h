#pragma once

#include "platform/RgbaImage.h"

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>
#include <optional>

namespace brindle {

// The pixels of a device-independent bitmap (BITMAPINFOHEADER, V4 or V5; 24 or 32 bits;
// BI_RGB or BI_BITFIELDS), top row first. None for any other form and for truncated bytes.
std::optional<RgbaImage> dibToImage(QByteArrayView dib);

// The same bitmap as our PNG, or none when it is not in a supported form.
std::optional<QByteArray> dibToPng(QByteArrayView dib);

// A 32-bit bottom-up BI_RGB bitmap with a 40-byte header; alpha is dropped (every pixel opaque).
// Throws FormatError "invalid png" when the bytes do not decode.
QByteArray pngToDib(QByteArrayView png);

// Helpers of the bitmap reader, public for their tests.
// Trailing zero bits of the mask; -1 for a mask of 0.
int _shiftOf(std::uint32_t mask);
// Set bits of the mask.
int _bitCount(std::uint32_t mask);
// The channel under `mask` in a 32-bit pixel, widened or narrowed to 8 bits.
std::uint8_t _extract(std::uint32_t pixel, std::uint32_t mask, int shift);

} // namespace brindle
