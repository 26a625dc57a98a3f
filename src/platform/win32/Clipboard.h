#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace brindle {

// The Win32 clipboard, opened without an owner window for each call and closed before it
// returns. Used on one thread.

// A clipboard block larger than the reader's limit; nothing of it was copied.
class OversizedClipboardData : public std::runtime_error {
public:
    explicit OversizedClipboardData(std::uint64_t bytes)
        : std::runtime_error("clipboard data over the limit"), bytes(bytes) {}

    std::uint64_t bytes;
};

// Grows with every change of the clipboard, by one or more; 0 while this process may not
// access the clipboard.
std::uint32_t clipboardSequenceNumber();

// The bitmap on the clipboard, CF_DIBV5 before CF_DIB: the bytes of its memory block (at least
// the bitmap). None when there is no bitmap or the clipboard cannot be opened or read. Throws
// OversizedClipboardData for a block over `maxBytes`.
std::optional<std::string> readClipboardDib(std::uint64_t maxBytes);

// The clipboard's Unicode text up to its terminator; none when there is none. Throws
// OversizedClipboardData for a text over `maxBytes` of UTF-16.
std::optional<std::u16string> readClipboardText(std::uint64_t maxBytes);

// Whether the content's source asks clipboard histories and monitors to leave it out.
bool clipboardMarkedSecret();

// Replace the clipboard's content with the bitmap (as CF_DIB) or the text. False when any step
// failed; the memory block is then freed and the clipboard closed.
bool writeDibToClipboard(std::span<const unsigned char> dib);
bool writeTextToClipboard(std::u16string_view text);

} // namespace brindle
