/*
 * Turns copied text into a capture, with the hash and size of its UTF-8 form.
 */
#include "platform/TextCapture.h"

#include "core/Hashing.h"
#include "platform/ClipboardBackend.h"

namespace brindle {

ClipCapture textCapture(const QString& text, const ClipLimits& limits) {
    const QByteArray utf8 = text.toUtf8();
    // The limit counts bytes, not characters: "é" is one character but two bytes.
    if (utf8.size() > limits.maxTextBytes) {
        throw SkippedChange::tooLarge(QStringLiteral("text"), utf8.size(), limits.maxTextBytes);
    }
    return ClipCapture::fromText(text, sha256Hex(utf8), utf8.size());
}

} // namespace brindle
