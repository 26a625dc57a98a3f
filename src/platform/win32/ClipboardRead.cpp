#include "platform/win32/Clipboard.h"
#include "platform/win32/ClipboardHandles.h"

#include <cstring>

namespace brindle {
namespace {

// The bytes of the memory block that holds `format`; none when there is no such block or it is
// empty. The clipboard stays open only while the block is copied.
std::optional<std::string> readBlock(UINT format, std::uint64_t maxBytes) {
    const OpenedClipboard clipboard;
    if (!clipboard) {
        return std::nullopt;
    }
    const HANDLE data = GetClipboardData(format);
    if (!data) {
        return std::nullopt;
    }
    const LockedBlock block(data);
    if (!block.address()) {
        return std::nullopt;
    }
    const SIZE_T size = block.size();
    if (size == 0) {
        return std::nullopt;
    }
    if (size > maxBytes) {
        throw OversizedClipboardData(size);
    }
    std::string bytes(size, '\0');
    std::memcpy(bytes.data(), block.address(), size);
    return bytes;
}

} // namespace

std::uint32_t clipboardSequenceNumber() {
    return GetClipboardSequenceNumber();
}

std::optional<std::string> readClipboardDib(std::uint64_t maxBytes) {
    UINT format = 0;
    if (IsClipboardFormatAvailable(CF_DIBV5)) {
        format = CF_DIBV5;
    } else if (IsClipboardFormatAvailable(CF_DIB)) {
        format = CF_DIB;
    } else {
        return std::nullopt;
    }
    return readBlock(format, maxBytes);
}

std::optional<std::u16string> readClipboardText(std::uint64_t maxBytes) {
    if (!IsClipboardFormatAvailable(CF_UNICODETEXT)) {
        return std::nullopt;
    }
    const auto bytes = readBlock(CF_UNICODETEXT, maxBytes);
    if (!bytes) {
        return std::nullopt;
    }
    std::u16string text(bytes->size() / sizeof(char16_t), u'\0');
    std::memcpy(text.data(), bytes->data(), text.size() * sizeof(char16_t));
    // The block may be larger than the text it holds.
    if (const auto end = text.find(u'\0'); end != std::u16string::npos) {
        text.resize(end);
    }
    return text;
}

} // namespace brindle
