/*
 * Converts between device-independent bitmaps, RGBA images and PNG bytes by joining the pixel
 * routines of DibPixels with the PNG codec. Pixel buffers are sized first and then filled in one
 * pass. An unsupported bitmap gives none, while an undecodable PNG throws.
 */
#include "platform/DibConversion.h"

#include "core/Errors.h"
#include "platform/PngCodec.h"

namespace brindle {
namespace {

std::span<const unsigned char> bytesOf(QByteArrayView view) {
    return {reinterpret_cast<const unsigned char*>(view.data()), size_t(view.size())};
}

} // namespace

std::optional<RgbaImage> dibToImage(QByteArrayView dib) {
    const auto shape = dibShape(bytesOf(dib));
    if (!shape) {
        return std::nullopt;
    }
    // Left uninitialized because dibPixels writes all four bytes of every pixel.
    RgbaImage image{shape->width, shape->height,
                    QByteArray(qsizetype(shape->rgbaBytes()), Qt::Uninitialized)};
    dibPixels(bytesOf(dib), *shape, reinterpret_cast<unsigned char*>(image.pixels.data()));
    return image;
}

std::optional<QByteArray> dibToPng(QByteArrayView dib) {
    auto image = dibToImage(dib);
    if (!image) {
        return std::nullopt;
    }
    return encodePng(*image);
}

QByteArray imageToDib(const RgbaImage& image) {
    QByteArray dib(qsizetype(dibSizeFor(image.width, image.height)), Qt::Uninitialized);
    // The image must hold width * height * 4 bytes; writeDib reads that many without a check.
    writeDib(image.width, image.height, reinterpret_cast<const unsigned char*>(image.pixels.constData()),
             reinterpret_cast<unsigned char*>(dib.data()));
    return dib;
}

QByteArray pngToDib(QByteArrayView png) {
    const auto image = decodePng(png);
    if (!image) {
        throw FormatError(QStringLiteral("invalid png"));
    }
    return imageToDib(*image);
}

} // namespace brindle
