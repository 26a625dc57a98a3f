/*
 * Builds length-prefixed JSON frames and takes them back off a receive buffer. An incomplete frame
 * leaves the buffer as it was, so the caller can append more bytes and try again.
 */
#include "core/CommandFrame.h"

#include "core/Errors.h"

#include <QtEndian>

namespace brindle {

QByteArray encodeCommandFrame(const Json& object) {
    const std::string body = dumpJson(object);
    QByteArray frame(kCommandFrameHeaderBytes, Qt::Uninitialized);
    // A body of 300 bytes gets the header 00 00 01 2C.
    qToBigEndian(quint32(body.size()), frame.data());
    frame.append(body.data(), qsizetype(body.size()));
    return frame;
}

std::optional<Json> takeCommandFrame(QByteArray& buffer, std::int64_t maxBytes) {
    if (buffer.size() < kCommandFrameHeaderBytes) {
        return std::nullopt;
    }
    const std::int64_t length = qFromBigEndian<quint32>(buffer.constData());
    if (length > maxBytes) {
        throw FrameTooLarge(QStringLiteral("%1 bytes, more than the %2 allowed").arg(length).arg(maxBytes));
    }
    if (buffer.size() < kCommandFrameHeaderBytes + length) {
        return std::nullopt;
    }
    const QByteArray body = buffer.mid(kCommandFrameHeaderBytes, length);
    // Removed before parsing, so a bad body is already gone when the exception leaves and the next
    // call starts at the following frame.
    buffer.remove(0, kCommandFrameHeaderBytes + length);
    Json object = parseJson(std::string_view(body.constData(), size_t(body.size())));
    if (!object.is_object()) {
        throw FormatError(QStringLiteral("not a JSON object"));
    }
    return object;
}

} // namespace brindle
