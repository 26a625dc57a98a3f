#pragma once

#include <string>
#include <string_view>

namespace brindle {

// Texts cross the Win32 boundary as UTF-16; the layer's own interface carries them as
// std::u16string, which is what wchar_t strings are on Windows.
const wchar_t* wide(const std::u16string& text);
std::string toUtf8(std::u16string_view text);
std::u16string fromUtf8(std::string_view text);

} // namespace brindle
