#include "core/AppSettings.h"

#include <QHash>

#include <cmath>

namespace brindle {
namespace {

// An integer, or a number whose value is whole (500.0); anything else gives the fallback.
std::int64_t wholeNumber(const Json& object, const char* key, std::int64_t fallback) {
    const auto it = object.find(key);
    if (it == object.end()) {
        return fallback;
    }
    if (it->is_number_integer()) {
        return it->get<std::int64_t>();
    }
    if (it->is_number_float()) {
        const double value = it->get<double>();
        const bool whole = std::isfinite(value) && std::trunc(value) == value &&
                           std::abs(value) < 9.2e18;
        return whole ? static_cast<std::int64_t>(value) : fallback;
    }
    return fallback;
}

bool boolean(const Json& object, const char* key, bool fallback) {
    const auto it = object.find(key);
    return it != object.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

} // namespace

AppSettings AppSettings::fromJson(const Json& object) {
    const AppSettings defaults;
    AppSettings settings;
    settings.maxEntries = wholeNumber(object, "maxEntries", defaults.maxEntries);
    settings.retentionDays = wholeNumber(object, "retentionDays", defaults.retentionDays);
    const auto hotkey = object.find("hotkey");
    settings.hotkey = hotkey != object.end() && hotkey->is_string()
                          ? HotkeySpec::parse(fromStd(hotkey->get<std::string>()), defaults.hotkey)
                          : defaults.hotkey;
    settings.autoStart = boolean(object, "autoStart", defaults.autoStart);
    settings.backgroundService = boolean(object, "backgroundService", defaults.backgroundService);
    return settings;
}

Json AppSettings::toJson() const {
    return Json{
        {"maxEntries", maxEntries},
        {"retentionDays", retentionDays},
        {"hotkey", toStd(hotkey.label())},
        {"autoStart", autoStart},
        {"backgroundService", backgroundService},
    };
}

AppSettings AppSettings::copyWith(std::optional<std::int64_t> newMaxEntries,
                                  std::optional<std::int64_t> newRetentionDays,
                                  std::optional<HotkeySpec> newHotkey, std::optional<bool> newAutoStart) const {
    return AppSettings{newMaxEntries.value_or(maxEntries), newRetentionDays.value_or(retentionDays),
                       newHotkey.value_or(hotkey), newAutoStart.value_or(autoStart), backgroundService};
}

RetentionPolicy AppSettings::retentionPolicy() const {
    RetentionPolicy policy;
    policy.maxEntries = maxEntries;
    if (retentionDays > 0) {
        policy.maxAge = std::chrono::hours(24) * retentionDays;
    }
    return policy;
}

std::size_t qHash(const AppSettings& s, std::size_t seed) {
    return qHashMulti(seed, s.maxEntries, s.retentionDays, s.hotkey, s.autoStart, s.backgroundService);
}

} // namespace brindle
