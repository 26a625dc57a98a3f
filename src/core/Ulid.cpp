/*
 * Builds identifiers by laying out time and random bytes as one bit string and encoding it five
 * bits at a time. With the time first, highest byte leading, and an alphabet in ascending order,
 * later milliseconds sort later as text.
 */
#include "core/Ulid.h"

#include "core/Hashing.h"

namespace brindle {
namespace {
constexpr char kAlphabet[] = "0123456789abcdefghjkmnpqrstvwxyz";
}

QString crockfordEncode(QByteArrayView bytes, int leadingZeroBits, int characters) {
    QString out(characters, Qt::Uninitialized);
    for (int c = 0; c < characters; ++c) {
        int value = 0;
        for (int b = 0; b < 5; ++b) {
            // With 2 leading zeros, character 0 covers bits -2 to 2: two zeros, then the first
            // three data bits. Positions past the end also read as 0.
            const qsizetype bit = qsizetype(c) * 5 + b - leadingZeroBits;
            const bool inRange = bit >= 0 && bit / 8 < bytes.size();
            const int set = inRange ? (static_cast<unsigned char>(bytes[bit / 8]) >> (7 - bit % 8)) & 1 : 0;
            value = (value << 1) | set;
        }
        out[c] = QLatin1Char(kAlphabet[value]);
    }
    return out;
}

QString newUlid(std::int64_t nowMs) {
    // 128 bits, 48 of time and 80 of randomness; 26 characters carry 130, so 2 leading zeros.
    QByteArray bits(6, Qt::Uninitialized);
    const auto time = static_cast<std::uint64_t>(std::max<std::int64_t>(0, nowMs)) & 0xFFFFFFFFFFFFull;
    for (int i = 0; i < 6; ++i) {
        bits[i] = static_cast<char>(time >> (8 * (5 - i)));
    }
    bits += secureRandomBytes(10);
    return crockfordEncode(bits, 2, 26);
}

} // namespace brindle
