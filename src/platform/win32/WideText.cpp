/*
 * Converts text between UTF-8 and UTF-16 with the Win32 calls, and lends UTF-16 strings to
 * wide-character functions without copying.
 */
#include "platform/win32/WideText.h"

#include <windows.h>

static_assert(sizeof(wchar_t) == sizeof(char16_t));

namespace brindle {

// The pointer belongs to `text` and dies with it, or when it is modified.
const wchar_t* wide(const std::u16string& text) {
    return reinterpret_cast<const wchar_t*>(text.c_str());
}

std::string toUtf8(std::u16string_view text) {
    // The API rejects a length of zero, so empty text returns early.
    if (text.empty()) {
        return {};
    }
    const auto* in = reinterpret_cast<const wchar_t*>(text.data());
    // This first call only measures; the explicit input length keeps a terminator out of the
    // count.
    const int length = WideCharToMultiByte(CP_UTF8, 0, in, int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(std::size_t(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, in, int(text.size()), out.data(), length, nullptr, nullptr);
    return out;
}

std::u16string fromUtf8(std::string_view text) {
    if (text.empty()) {
        return {};
    }
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::u16string out(std::size_t(length), u'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), reinterpret_cast<wchar_t*>(out.data()),
                        length);
    return out;
}

} // namespace brindle
