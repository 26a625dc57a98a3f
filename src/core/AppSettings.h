#pragma once

#include "core/HotkeySpec.h"
#include "core/Json.h"
#include "core/RetentionPolicy.h"

namespace brindle {

// The user's settings. Every field falls back to its default on its own when the file
// holds a value of the wrong type; there are no range checks.
struct AppSettings {
    std::int64_t maxEntries = 1000;
    std::int64_t retentionDays = 30;
    HotkeySpec hotkey;
    bool autoStart = false;
    // Kept in the file unchanged; nothing acts on it.
    bool backgroundService = true;

    static AppSettings fromJson(const Json& object);
    Json toJson() const;

    AppSettings copyWith(std::optional<std::int64_t> maxEntries, std::optional<std::int64_t> retentionDays,
                         std::optional<HotkeySpec> hotkey, std::optional<bool> autoStart) const;

    RetentionPolicy retentionPolicy() const;

    bool operator==(const AppSettings&) const = default;
};

std::size_t qHash(const AppSettings& settings, std::size_t seed = 0);

} // namespace brindle
