#pragma once

#include <QByteArrayView>
#include <QString>
#include <cstdint>

namespace brindle {

// Reads `bytes` as a bit string (most significant bit first) behind `leadingZeroBits` zero
// bits and writes `characters` characters of the lower-case Crockford base-32 alphabet.
QString crockfordEncode(QByteArrayView bytes, int leadingZeroBits, int characters);

// A ULID: 48-bit millisecond time then 80 secure random bits, as 26 lower-case characters.
QString newUlid(std::int64_t nowMs);

} // namespace brindle
