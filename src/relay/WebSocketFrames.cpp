/*
 * Encodes and decodes WebSocket framing on plain byte buffers and keeps no state between calls.
 * For input, parseHeader finds where the payload begins and which mask applies, and unmask then
 * works on the payload in pieces of any size. For output, serverFrame puts the header from
 * serverHeader before a whole payload. acceptKey and headerValue deal with the HTTP request that
 * opens a connection.
 */
#include "relay/WebSocketFrames.h"

#include <QCryptographicHash>
#include <QList>

namespace brindle::ws {

std::optional<FrameHeader> parseHeader(QByteArrayView bytes) {
    if (bytes.size() < 2) {
        return std::nullopt;
    }
    FrameHeader header;
    header.first = quint8(bytes[0]);
    header.masked = (quint8(bytes[1]) & 0x80) != 0;
    const quint8 shortLength = quint8(bytes[1]) & 0x7F;
    int at = 2;
    const int lengthBytes = shortLength == 126 ? 2 : shortLength == 127 ? 8 : 0;
    // A second byte of 0xFE means masked with short length 126, so the header takes 2 + 2 + 4 = 8
    // bytes.
    header.size = at + lengthBytes + (header.masked ? 4 : 0);
    if (bytes.size() < header.size) {
        return std::nullopt;
    }
    header.length = shortLength;
    if (lengthBytes > 0) {
        header.length = 0;
        for (int i = 0; i < lengthBytes; ++i) {
            // The length is big-endian: bytes 0x01 0x00 give 256.
            header.length = (header.length << 8) | quint8(bytes[at + i]);
        }
        at += lengthBytes;
    }
    if (header.masked) {
        for (int i = 0; i < 4; ++i) {
            header.mask[std::size_t(i)] = bytes[at + i];
        }
    }
    return header;
}

QByteArray serverHeader(quint8 first, quint64 length) {
    QByteArray header;
    header.append(char(first));
    // 125 still fits the second byte, 126 to 65535 need two more bytes, and longer payloads need
    // eight.
    if (length < 126) {
        header.append(char(length));
    } else if (length <= 0xFFFF) {
        header.append(char(126));
        header.append(char(length >> 8));
        header.append(char(length & 0xFF));
    } else {
        header.append(char(127));
        for (int shift = 56; shift >= 0; shift -= 8) {
            header.append(char((length >> shift) & 0xFF));
        }
    }
    return header;
}

QByteArray serverFrame(Opcode opcode, QByteArrayView payload) {
    return serverHeader(quint8(0x80 | opcode), quint64(payload.size())) + payload.toByteArray();
}

void unmask(QByteArray& piece, const std::array<char, 4>& mask, quint64 offset) {
    char* data = piece.data();
    for (qsizetype i = 0; i < piece.size(); ++i) {
        // The mask position counts from the start of the payload, so a piece at offset 5 begins
        // with mask[1].
        data[i] = char(data[i] ^ mask[(offset + quint64(i)) % 4]);
    }
}

QByteArray acceptKey(QByteArrayView clientKey) {
    const QByteArray joined = clientKey.toByteArray().trimmed() + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    return QCryptographicHash::hash(joined, QCryptographicHash::Sha1).toBase64();
}

std::optional<QByteArray> headerValue(QByteArrayView head, QByteArrayView name) {
    const QList<QByteArray> lines = head.toByteArray().split('\n');
    for (const QByteArray& line : lines) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == name.toByteArray().toLower()) {
            // The first match wins, and trimming also removes the carriage return left by
            // splitting at line feeds.
            return line.mid(colon + 1).trimmed();
        }
    }
    return std::nullopt;
}

} // namespace brindle::ws
