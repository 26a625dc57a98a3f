/*
 * Turns a paired peer into its JSON object and back. Both directions use the same six keys, so a
 * key changed in one must change in the other. Reading is the stricter side: it throws at the
 * first bad member and hands back no half-filled device.
 */
#include "sync/PairedDevice.h"

#include "core/Errors.h"

namespace brindle {
namespace {

// The widest span a calendar time can hold here: 100,000,000 days either side of the epoch.
constexpr std::int64_t kMaxTimeMs = 8'640'000'000'000'000;

// Both limits are included: 8,640,000,000,000,000 ms passes and one more throws. The key goes into
// the message to show which time was bad.
std::int64_t checkedTime(std::int64_t ms, const char* key) {
    if (ms < -kMaxTimeMs || ms > kMaxTimeMs) {
        throw FormatError(QStringLiteral("\"%1\" is out of range").arg(QLatin1String(key)));
    }
    return ms;
}

} // namespace

Json PairedDevice::toJson() const {
    Json object = Json::object();
    object["id"] = toStd(id);
    object["nm"] = toStd(name);
    object["pub"] = toStd(pub);
    object["added"] = addedMs;
    object["seen"] = seenMs ? Json(*seenMs) : Json(nullptr);
    object["addr"] = addr ? Json(toStd(*addr)) : Json(nullptr);
    return object;
}

PairedDevice PairedDevice::fromJson(const Json& object) {
    PairedDevice device;
    device.id = requireString(object, "id");
    device.name = requireString(object, "nm");
    device.pub = requireString(object, "pub");
    device.addedMs = checkedTime(requireInt(object, "added"), "added");
    if (const auto seen = optionalInt(object, "seen")) {
        device.seenMs = checkedTime(*seen, "seen");
    }
    device.addr = optionalString(object, "addr");
    return device;
}

} // namespace brindle
