#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <array>
#include <optional>

namespace brindle {

// The pieces of the WebSocket wire format that a relay needs: it answers the opening request,
// reads the small messages of a device, and passes frames on without holding them whole.
namespace ws {

enum Opcode : quint8 { continuation = 0x0, text = 0x1, binary = 0x2, close = 0x8, ping = 0x9, pong = 0xA };

struct FrameHeader {
    quint8 first = 0; // FIN, the reserved bits and the opcode, as sent
    bool masked = false;
    quint64 length = 0;
    std::array<char, 4> mask{};
    int size = 0; // bytes of the header itself

    bool fin() const { return (first & 0x80) != 0; }
    quint8 opcode() const { return first & 0x0F; }
};

// The longest header: two bytes, a 64-bit length and a mask.
constexpr int kMaxHeaderBytes = 14;

// The header at the front of `bytes`, or nothing while it is incomplete.
std::optional<FrameHeader> parseHeader(QByteArrayView bytes);
// A header as a server sends it (never masked) for `length` bytes of payload.
QByteArray serverHeader(quint8 first, quint64 length);
// A whole unfragmented server frame.
QByteArray serverFrame(Opcode opcode, QByteArrayView payload);
// Undoes (or applies) the client's mask on a piece of payload that starts `offset` bytes into it.
void unmask(QByteArray& piece, const std::array<char, 4>& mask, quint64 offset);
// The Sec-WebSocket-Accept value for a client's Sec-WebSocket-Key.
QByteArray acceptKey(QByteArrayView clientKey);
// The value of `name` in an HTTP request head (case-insensitive), or nothing.
std::optional<QByteArray> headerValue(QByteArrayView head, QByteArrayView name);

} // namespace ws
} // namespace brindle
