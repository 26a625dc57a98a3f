#pragma once

#include <QString>
#include <cstdint>

namespace brindle {

// "Just now", "5m ago", "3h ago", "12d ago", or the local date (2024-03-07) from 30 days on.
QString relativeTime(std::int64_t nowMs, std::int64_t createdMs);

} // namespace brindle
