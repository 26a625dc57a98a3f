/*
 * Writes text or images through the platform's hooks and reports the outcome with the wrote
 * signal, which carries no content when nothing was written.
 */
#include "platform/ClipboardBackend.h"

#include "platform/PngCodec.h"

namespace brindle {

SkippedChange SkippedChange::tooLarge(const QString& what, std::int64_t bytes, std::int64_t limit,
                                      bool atLeast) {
    return SkippedChange(QStringLiteral("%1 of %2%3 bytes is over the limit of %4 bytes")
                             .arg(what, atLeast ? QStringLiteral("at least ") : QString())
                             .arg(bytes)
                             .arg(limit));
}

bool ClipboardBackend::writeText(const QString& text) {
    const bool accepted = _putText(text);
    emit wrote(accepted ? std::optional(ClipboardContent{false, text, std::nullopt}) : std::nullopt);
    return accepted;
}

bool ClipboardBackend::writeImage(const QByteArray& png) {
    // Decoding comes first, so bytes that are no valid PNG never reach the platform, and listeners
    // hear of the failure before the throw.
    auto pixels = decodePng(png);
    if (!pixels) {
        emit wrote(std::nullopt);
        throw FormatError(QStringLiteral("invalid png"));
    }
    const bool accepted = _putImage(png, *pixels);
    // The pixels are moved out only now, after _putImage has used them.
    emit wrote(accepted
                   ? std::optional(ClipboardContent{false, std::nullopt, _readBackOf(std::move(*pixels))})
                   : std::nullopt);
    return accepted;
}

} // namespace brindle
