#include "platform/linux/QtClipboardBackend.h"

#include "core/Errors.h"
#include "platform/PngCodec.h"
#include "platform/SecretMarker.h"

#include <QClipboard>
#include <QImage>
#include <QMimeData>

#include <cstring>

namespace brindle {

QtClipboardBackend::QtClipboardBackend(QClipboard* clipboard, QObject* parent)
    : ClipboardBackend(parent), _clipboard(clipboard) {
    connect(_clipboard, &QClipboard::changed, this, [this](QClipboard::Mode mode) {
        // The primary selection changes with every text selection; only the clipboard counts.
        if (mode == QClipboard::Clipboard) {
            ++_sequence;
            emit changed();
        }
    });
}

bool QtClipboardBackend::isMarkedSecret() {
    const QMimeData* mime = _clipboard->mimeData(QClipboard::Clipboard);
    return mime && isSecretMarked(*mime);
}

std::optional<QString> QtClipboardBackend::readText() {
    const QMimeData* mime = _clipboard->mimeData(QClipboard::Clipboard);
    if (!mime || !mime->hasText()) {
        return std::nullopt;
    }
    return mime->text();
}

std::optional<RgbaImage> QtClipboardBackend::readImage() {
    const QMimeData* mime = _clipboard->mimeData(QClipboard::Clipboard);
    if (!mime || !mime->hasImage()) {
        return std::nullopt;
    }
    const QImage source = qvariant_cast<QImage>(mime->imageData());
    if (source.isNull()) {
        return std::nullopt;
    }
    const QImage rgba = source.convertToFormat(QImage::Format_RGBA8888);
    RgbaImage image{rgba.width(), rgba.height(), {}};
    image.pixels = QByteArray(image.rowBytes() * image.height, Qt::Uninitialized);
    for (int y = 0; y < image.height; ++y) {
        std::memcpy(image.pixels.data() + y * image.rowBytes(), rgba.constScanLine(y), size_t(image.rowBytes()));
    }
    return image;
}

bool QtClipboardBackend::writeText(const QString& text) {
    _clipboard->setText(text, QClipboard::Clipboard);
    return true;
}

bool QtClipboardBackend::writeImage(const QByteArray& png) {
    const auto image = decodePng(png);
    if (!image) {
        throw FormatError(QStringLiteral("invalid png"));
    }
    QImage pixels(image->width, image->height, QImage::Format_RGBA8888);
    if (pixels.isNull()) {
        return false;
    }
    for (int y = 0; y < image->height; ++y) {
        std::memcpy(pixels.scanLine(y), image->pixels.constData() + y * image->rowBytes(), size_t(image->rowBytes()));
    }
    auto* mime = new QMimeData;
    // Programs that ask for PNG get the entry's own bytes; other image types are made from the pixels.
    mime->setData(QStringLiteral("image/png"), png);
    mime->setImageData(pixels);
    _clipboard->setMimeData(mime, QClipboard::Clipboard);
    return true;
}

} // namespace brindle
