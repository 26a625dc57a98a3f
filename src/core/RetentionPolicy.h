#pragma once

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>

namespace brindle {

// The history limits that trimming applies.
struct RetentionPolicy {
    std::int64_t maxEntries = 1000;                  // unpinned live entries kept
    std::optional<std::chrono::milliseconds> maxAge; // none: no age limit

    // The age limit of `days` days. A count too large for milliseconds means the longest limit
    // there is, never a wrapped (negative) one that would make every entry too old.
    static std::chrono::milliseconds ageLimitOfDays(std::int64_t days) {
        constexpr std::int64_t kDayMs = 24LL * 60 * 60 * 1000;
        std::int64_t ms = 0;
        if (__builtin_mul_overflow(days, kDayMs, &ms)) {
            return days > 0 ? std::chrono::milliseconds::max() : std::chrono::milliseconds::min();
        }
        return std::chrono::milliseconds(ms);
    }

    // Rows stamped before this time are older than `maxAge` at `nowMs`; none without an age
    // limit. Saturates at the ends of the range instead of wrapping.
    std::optional<std::int64_t> cutoffMs(std::int64_t nowMs) const {
        if (!maxAge) {
            return std::nullopt;
        }
        std::int64_t cutoff = 0;
        if (__builtin_sub_overflow(nowMs, maxAge->count(), &cutoff)) {
            return maxAge->count() > 0 ? std::numeric_limits<std::int64_t>::min()
                                       : std::numeric_limits<std::int64_t>::max();
        }
        return cutoff;
    }
};

} // namespace brindle
