#pragma once

#include <QByteArray>
#include <algorithm>
#include <cstdint>
#include <initializer_list>

namespace brindle::test {

// Assembles device-independent bitmaps field by field, as other programs put them on the clipboard.
struct DibBuilder {
    std::uint32_t headerSize = 40;
    std::int32_t width = 1;
    std::int32_t height = 1;
    std::uint16_t bitCount = 32;
    std::uint32_t compression = 0;
    std::uint32_t coloursUsed = 0;
    // Written at offsets 40..55 of a V4/V5 header, or after a 40-byte header when `masksAfterHeader`.
    std::uint32_t red = 0, green = 0, blue = 0, alpha = 0;
    bool masksAfterHeader = false;
    QByteArray pixels;

    static void putU32(QByteArray& out, qsizetype at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            out[at + i] = char((value >> (8 * i)) & 0xFF);
        }
    }

    // Rows as given (the caller orders and pads them).
    DibBuilder& rows(std::initializer_list<std::initializer_list<std::uint8_t>> rowList) {
        pixels.clear();
        for (const auto& row : rowList) {
            for (std::uint8_t byte : row) {
                pixels.append(char(byte));
            }
        }
        return *this;
    }

    QByteArray build() const {
        // Every field is written, even for header sizes too small to hold them.
        QByteArray out(std::max<std::uint32_t>(headerSize, 40), '\0');
        putU32(out, 0, headerSize);
        putU32(out, 4, std::uint32_t(width));
        putU32(out, 8, std::uint32_t(height));
        out[12] = 1;
        out[14] = char(bitCount & 0xFF);
        out[15] = char(bitCount >> 8);
        putU32(out, 16, compression);
        putU32(out, 32, coloursUsed);
        if (headerSize == 40 && masksAfterHeader) {
            out.append(QByteArray(12, '\0'));
        }
        if (out.size() >= 52) {
            putU32(out, 40, red);
            putU32(out, 44, green);
            putU32(out, 48, blue);
        }
        if (headerSize >= 56) {
            putU32(out, 52, alpha);
        }
        return out + pixels;
    }
};

} // namespace brindle::test
