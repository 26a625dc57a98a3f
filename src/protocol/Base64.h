#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <optional>
#include <string>
#include <string_view>

// Standard Base64 (RFC 4648 alphabet, with padding) for blob chunks, several times faster than
// QByteArray's, which works one character at a time.
namespace brindle::base64 {

// The encoded length of `size` bytes.
constexpr std::size_t encodedSize(std::size_t size) {
    return (size + 2) / 3 * 4;
}

// Appends the Base64 text of `bytes` to `out`.
void appendEncoded(std::string& out, QByteArrayView bytes);

// Accepts exactly what QByteArray::fromBase64Encoding accepts with
// AbortOnBase64DecodingErrors and decodes it the same way: alphabet characters only, and an
// optional "=" or "==" at the end of a text whose length is a multiple of four. None otherwise.
std::optional<QByteArray> decodeStrict(std::string_view text);

} // namespace brindle::base64
