/*
 * Converts the settings to and from JSON and derives the retention policy from them. Reading is
 * tolerant: a missing key or a value of the wrong type costs only that one setting, which takes
 * its default.
 */
#include "core/AppSettings.h"

#include <QHash>
#include <cmath>
#include <limits>

namespace brindle {
namespace {

// An integer, or a number whose value is whole (500.0); anything else gives the fallback.
// Whole numbers beyond the 64-bit range saturate: a huge limit means as much as possible.
std::int64_t wholeNumber(const Json& object, const char* key, std::int64_t fallback) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    const auto it = object.find(key);
    if (it == object.end()) {
        return fallback;
    }
    if (it->is_number_unsigned()) {
        // Unsigned values are tested first because the library counts them as integers too, and a
        // direct conversion of one above kMax would not keep its value. For example,
        // 9223372036854775808 becomes kMax.
        return it->get<std::uint64_t>() > std::uint64_t(kMax) ? kMax : it->get<std::int64_t>();
    }
    if (it->is_number_integer()) {
        return it->get<std::int64_t>();
    }
    if (it->is_number_float()) {
        const double value = it->get<double>();
        // 500.0 passes and becomes 500, while 500.5 gives the fallback.
        if (!std::isfinite(value) || std::trunc(value) != value) {
            return fallback;
        }
        // 2^63 is the first double past the range; every smaller whole double converts exactly.
        constexpr double kLimit = 9223372036854775808.0;
        // The two comparisons differ because -2^63 itself fits the type and 2^63 does not. The
        // range must be settled before the cast, which is undefined for values outside it.
        return value >= kLimit ? kMax : value < -kLimit ? kMin : static_cast<std::int64_t>(value);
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
    // The hotkey is stored as its label, the text that fromJson hands to HotkeySpec::parse.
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
                                  std::optional<HotkeySpec> newHotkey,
                                  std::optional<bool> newAutoStart) const {
    // An empty argument keeps the current value. The values are matched to fields by position, so
    // they must follow the declaration order in AppSettings; swapping the first two would still
    // compile.
    return AppSettings{newMaxEntries.value_or(maxEntries), newRetentionDays.value_or(retentionDays),
                       newHotkey.value_or(hotkey), newAutoStart.value_or(autoStart), backgroundService};
}

RetentionPolicy AppSettings::retentionPolicy() const {
    RetentionPolicy policy;
    policy.maxEntries = maxEntries;
    // With zero or negative days maxAge is left as RetentionPolicy sets it, and only maxEntries is
    // taken from the settings.
    if (retentionDays > 0) {
        policy.maxAge = RetentionPolicy::ageLimitOfDays(retentionDays);
    }
    return policy;
}

std::size_t qHash(const AppSettings& s, std::size_t seed) {
    // Covers the same fields as the defaulted equality; a field added to the struct belongs here
    // too if it should affect the hash.
    return qHashMulti(seed, s.maxEntries, s.retentionDays, s.hotkey, s.autoStart, s.backgroundService);
}

} // namespace brindle
