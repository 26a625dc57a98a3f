/*
 * Encodes bytes as padded Base64 and decodes such text, with look-up tables built at compile time.
 * Encoding turns three bytes into two table look-ups of 12 bits each; decoding looks up single
 * characters and checks four at once. In both directions a main loop handles the full groups and a
 * short tail handles what is left.
 */
#include "protocol/Base64.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace brindle::base64 {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Each character's six bits, or -1 for one outside the alphabet.
constexpr std::array<std::int8_t, 256> kValues = [] {
    std::array<std::int8_t, 256> values{};
    // Filling with -1 first makes "=" invalid too, which the decoder relies on to refuse misplaced
    // padding.
    values.fill(-1);
    for (int i = 0; i < 64; ++i) {
        values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    }
    return values;
}();

// The two characters of every 12 bits, so a group of three bytes takes two look-ups.
constexpr std::array<std::array<char, 2>, 4096> kPairs = [] {
    std::array<std::array<char, 2>, 4096> pairs{};
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        // The upper six bits choose the first character: 65 is 1 * 64 + 1 and gives "BB".
        pairs[i] = {kAlphabet[i >> 6], kAlphabet[i & 63]};
    }
    return pairs;
}();

// The cast matters where char is signed: a byte above 127 would otherwise become a negative index.
std::int32_t valueOf(char c) {
    return kValues[static_cast<unsigned char>(c)];
}

} // namespace

void appendEncoded(std::string& out, QByteArrayView bytes) {
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = std::size_t(bytes.size());
    const std::size_t start = out.size();
    // Sized once, before the pointer is taken, since resizing may move the buffer.
    out.resize(start + encodedSize(size));
    char* o = out.data() + start;
    std::size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        // "Man" is 0x4D616E: the upper 12 bits, 0x4D6, give "TW" and the lower, 0x16E, give "Fu".
        const std::uint32_t group = std::uint32_t(in[i]) << 16 | std::uint32_t(in[i + 1]) << 8 | in[i + 2];
        std::memcpy(o, kPairs[group >> 12].data(), 2);
        std::memcpy(o + 2, kPairs[group & 4095].data(), 2);
        o += 4;
    }
    if (i < size) {
        const bool two = i + 1 < size;
        // Missing bytes count as zero bits: a lone "M" (0x4D) becomes "TQ==".
        const std::uint32_t group = std::uint32_t(in[i]) << 16 | (two ? std::uint32_t(in[i + 1]) << 8 : 0);
        *o++ = kAlphabet[group >> 18];
        *o++ = kAlphabet[(group >> 12) & 63];
        *o++ = two ? kAlphabet[(group >> 6) & 63] : '=';
        *o++ = '=';
    }
}

std::optional<QByteArray> decodeStrict(std::string_view text) {
    std::size_t padding = 0;
    // In a text of any other length "=" stays in the body and fails the look-up, as does a third
    // "=".
    if (text.size() % 4 == 0) {
        while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') {
            ++padding;
        }
    }
    const std::string_view body = text.substr(0, text.size() - padding);
    // Six bits a character; bits short of a whole byte at the end are dropped.
    QByteArray out(qsizetype(body.size() * 6 / 8), Qt::Uninitialized);
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    std::size_t i = 0;
    for (; i + 4 <= body.size(); i += 4) {
        const std::int32_t a = valueOf(body[i]);
        const std::int32_t b = valueOf(body[i + 1]);
        const std::int32_t c = valueOf(body[i + 2]);
        const std::int32_t d = valueOf(body[i + 3]);
        // Only -1 has the sign bit set, so one test of the combined values finds a bad character
        // among the four.
        if ((a | b | c | d) < 0) {
            return std::nullopt;
        }
        const std::uint32_t group =
            std::uint32_t(a) << 18 | std::uint32_t(b) << 12 | std::uint32_t(c) << 6 | d;
        *o++ = static_cast<unsigned char>(group >> 16);
        *o++ = static_cast<unsigned char>(group >> 8);
        *o++ = static_cast<unsigned char>(group);
    }
    std::uint32_t group = 0;
    for (std::size_t k = i; k < body.size(); ++k) {
        const std::int32_t value = valueOf(body[k]);
        if (value < 0) {
            return std::nullopt;
        }
        group = group << 6 | std::uint32_t(value);
    }
    // Two characters hold 12 bits, one byte and 4 spare; three hold 18, two bytes and 2 spare. A
    // single one yields no byte, matching the size computed above.
    switch (body.size() - i) {
    case 2:
        *o = static_cast<unsigned char>(group >> 4);
        break;
    case 3:
        *o++ = static_cast<unsigned char>(group >> 10);
        *o = static_cast<unsigned char>(group >> 2);
        break;
    default:
        break;
    }
    return out;
}

} // namespace brindle::base64
