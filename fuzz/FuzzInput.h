/*
 * Adapts one fuzz input; bytes and text copy nothing, so their views last only as long as the
 * input.
 */
#pragma once

#include <QByteArrayView>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace brindle::fuzz {

// The fuzzer's bytes in the forms the parsers take.
inline QByteArrayView bytes(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), qsizetype(size)};
}

inline std::string_view text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Makes its own string; invalid UTF-8 turns into replacement characters.
inline QString qtext(const std::uint8_t* data, std::size_t size) {
    return QString::fromUtf8(bytes(data, size));
}

} // namespace brindle::fuzz
