#include "platform/win32/qt/WindowsClipboardBackend.h"

#include "platform/DibConversion.h"
#include "platform/win32/Clipboard.h"

namespace brindle {

WindowsClipboardBackend::WindowsClipboardBackend(ClipLimits limits, QObject* parent)
    : ClipboardBackend(parent), _limits(limits) {}

std::uint64_t WindowsClipboardBackend::sequenceNumber() {
    return clipboardSequenceNumber();
}

QCoro::Task<ClipboardContent> WindowsClipboardBackend::read() {
    // The clipboard is open only while a block is copied: nothing here waits on its owner.
    co_return _readNow();
}

ClipboardContent WindowsClipboardBackend::_readNow() const {
    ClipboardContent content;
    if (clipboardMarkedSecret()) {
        content.markedSecret = true;
        return content;
    }
    // A UTF-16 text of more than twice the limit is over it in UTF-8 too; the watcher checks
    // the exact size of the rest.
    const std::uint64_t maxTextUtf16Bytes = std::uint64_t(_limits.maxTextBytes) * 2;
    try {
        if (const auto text = readClipboardText(maxTextUtf16Bytes); text && !text->empty()) {
            content.text = QString::fromStdU16String(*text);
            return content;
        }
    } catch (const OversizedClipboardData& e) {
        throw SkippedChange::tooLarge(QStringLiteral("text"), std::int64_t(e.bytes / 2), _limits.maxTextBytes,
                                      true);
    }
    try {
        if (const auto dib = readClipboardDib(std::uint64_t(_limits.maxImageDataBytes))) {
            content.image = dibToImage(QByteArrayView(dib->data(), qsizetype(dib->size())));
        }
    } catch (const OversizedClipboardData& e) {
        throw SkippedChange::tooLarge(QStringLiteral("bitmap"), std::int64_t(e.bytes),
                                      _limits.maxImageDataBytes);
    }
    return content;
}

bool WindowsClipboardBackend::_putText(const QString& text) {
    return writeTextToClipboard(text.toStdU16String());
}

bool WindowsClipboardBackend::_putImage(const QByteArray&, const RgbaImage& pixels) {
    const QByteArray dib = imageToDib(pixels);
    return writeDibToClipboard(
        {reinterpret_cast<const unsigned char*>(dib.constData()), std::size_t(dib.size())});
}

RgbaImage WindowsClipboardBackend::_readBackOf(RgbaImage pixels) const {
    return opaque(std::move(pixels));
}

} // namespace brindle
