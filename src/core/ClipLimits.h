#pragma once

#include <cstdint>

namespace brindle {

inline constexpr std::int64_t kMiB = 1024 * 1024;

// How large a copied text or image may be and still become a history entry. A larger copy is
// left out with one log line giving its size; readers stop a transfer as soon as it passes
// the limit, so a huge copy costs neither time nor memory.
struct ClipLimits {
    // A text entry travels JSON-escaped inside one sync message of at most 64 MiB, where a
    // control character takes six bytes: 10 MiB of UTF-8 can always be sent.
    std::int64_t maxTextBytes = 10 * kMiB;
    // An image's PNG: the most the blob store keeps.
    std::int64_t maxImagePngBytes = 50 * kMiB;
    // An image as read from the clipboard (its file bytes, in any image type) and as decoded
    // RGBA pixels: an 8K screen (7680 x 4320) fits.
    std::int64_t maxImageDataBytes = 128 * kMiB;
};

} // namespace brindle
