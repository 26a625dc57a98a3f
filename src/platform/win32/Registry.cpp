/*
 * Reads, writes and deletes string values under the two root keys; each write or delete opens its
 * own key handle and closes it before returning. Reads report any failure as an empty optional,
 * while writes and deletes just return.
 */
#include "platform/win32/Registry.h"

#include "platform/win32/WideText.h"

#include <cwctype>
#include <windows.h>

namespace brindle {
namespace {

// The value's data and its terminator must fit: longer values read as missing.
constexpr DWORD readBufferBytes = 1024;

HKEY handleOf(RegistryRoot root) {
    return root == RegistryRoot::currentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
}

std::u16string trimmed(std::u16string text) {
    const auto isSpace = [](char16_t c) { return std::iswspace(wint_t(c)) != 0; };
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isSpace(text[begin])) {
        ++begin;
    }
    // Stopping at `begin` keeps text made only of spaces from underflowing; it comes out empty.
    while (end > begin && isSpace(text[end - 1])) {
        --end;
    }
    return text.substr(begin, end - begin);
}

} // namespace

std::optional<std::u16string> regReadString(RegistryRoot root, const std::u16string& subKey,
                                            const std::u16string& valueName) {
    char16_t buffer[readBufferBytes / sizeof(char16_t)] = {};
    // Counted in bytes both ways: the buffer's capacity goes in, the size of the data comes out.
    DWORD size = readBufferBytes;
    const LSTATUS status =
        RegGetValueW(handleOf(root), wide(subKey), wide(valueName), RRF_RT_REG_SZ, nullptr, buffer, &size);
    // An empty value still has its two-byte terminator, so it passes and reads as empty text, not
    // as missing.
    if (status != ERROR_SUCCESS || size < 2) {
        return std::nullopt;
    }
    // RegGetValueW terminates the text; the buffer was zeroed besides.
    return trimmed(std::u16string(buffer));
}

void regWriteString(RegistryRoot root, const std::u16string& subKey, const std::u16string& valueName,
                    const std::u16string& data) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(handleOf(root), wide(subKey), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS) {
        return;
    }
    // The size is in bytes and includes the terminator: "abc" gives (3 + 1) * 2 = 8.
    RegSetValueExW(key, wide(valueName), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                   DWORD((data.size() + 1) * sizeof(char16_t)));
    RegCloseKey(key);
}

void regDeleteValue(RegistryRoot root, const std::u16string& subKey, const std::u16string& valueName) {
    HKEY key = nullptr;
    // Opening instead of creating means that deleting from a missing key leaves no new key behind.
    if (RegOpenKeyExW(handleOf(root), wide(subKey), 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) {
        return;
    }
    RegDeleteValueW(key, wide(valueName));
    RegCloseKey(key);
}

} // namespace brindle
