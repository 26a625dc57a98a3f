/*
 * Derives a short, repeatable code for the computer from its processor, volume serial and board.
 * The three parts are joined into one description, which is hashed with SHA-256 and cut to 16
 * upper-case hex digits. The same readings always give the same code, so a change to the part
 * order, the separators, the fallback words or the number format changes the code of existing
 * machines.
 */
#include "platform/win32/MachineCode.h"

#include "platform/win32/WideText.h"
#include "platform/win32/Win32Error.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <windows.h>
// Needs the types of windows.h.
#include <bcrypt.h>

namespace brindle {
namespace {

// The first present value among `names` under `key`; a value that trims to nothing is present.
std::string firstValue(const MachineSources& sources, const std::u16string& key,
                       std::initializer_list<const char16_t*> names, const char* fallback) {
    for (const char16_t* name : names) {
        if (const auto value = regReadString(sources.root, key, name)) {
            return toUtf8(*value);
        }
    }
    return fallback;
}

std::string hex(const unsigned char* bytes, std::size_t count) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        // High half first, so the byte 0x3A becomes "3a".
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 0xF];
    }
    return out;
}

std::string sha256Hex(const std::string& text) {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    NTSTATUS status = BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
    if (!BCRYPT_SUCCESS(status)) {
        throw Win32Error("BCryptOpenAlgorithmProvider", ULONG(status));
    }
    std::array<unsigned char, 32> digest{};
    status = BCryptHash(algorithm, nullptr, 0, reinterpret_cast<PUCHAR>(const_cast<char*>(text.data())),
                        ULONG(text.size()), digest.data(), ULONG(digest.size()));
    // Closed before the status is checked, so the provider is released on failure too.
    BCryptCloseAlgorithmProvider(algorithm, 0);
    if (!BCRYPT_SUCCESS(status)) {
        throw Win32Error("BCryptHash", ULONG(status));
    }
    return hex(digest.data(), digest.size());
}

} // namespace

std::optional<std::uint32_t> systemVolumeSerial() {
    DWORD serial = 0;
    // Only the serial is asked for; the other outputs are optional and stay null.
    if (!GetVolumeInformationW(L"C:\\", nullptr, 0, &serial, nullptr, nullptr, nullptr, 0)) {
        return std::nullopt;
    }
    return serial;
}

std::string machineDescription(const MachineSources& sources) {
    const std::string cpu =
        firstValue(sources, sources.processorKey, {u"Identifier", u"ProcessorNameString"}, "NOCPU");
    std::string disk = "NODISK";
    if (const auto serial = sources.volumeSerial()) {
        // Eight digits and the terminator. Zero padding keeps the width fixed: 0x12ABCD gives
        // 0012ABCD.
        char digits[9];
        std::snprintf(digits, sizeof digits, "%08X", unsigned(*serial));
        disk = digits;
    }
    const std::string board =
        firstValue(sources, sources.biosKey, {u"BaseBoardProduct", u"SystemProductName"}, "NOBOARD");
    // With no board value this reads, for example, "Intel64 Family 6|0012ABCD|NOBOARD".
    return cpu + "|" + disk + "|" + board;
}

std::string windowsMachineCode(const MachineSources& sources) {
    // Sixteen hex digits are the first 8 bytes of the digest, 64 bits.
    std::string code = sha256Hex(machineDescription(sources)).substr(0, 16);
    for (char& c : code) {
        c = char(std::toupper(static_cast<unsigned char>(c)));
    }
    return code;
}

} // namespace brindle
