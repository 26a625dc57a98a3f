#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace brindle {

// The history limits that trimming applies.
struct RetentionPolicy {
    std::int64_t maxEntries = 1000;                      // unpinned live entries kept
    std::optional<std::chrono::milliseconds> maxAge;     // none: no age limit
};

} // namespace brindle
