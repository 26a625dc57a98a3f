#include "sync/PairedDevice.h"

namespace brindle {

Json PairedDevice::toJson() const {
    return Json::object();
}

PairedDevice PairedDevice::fromJson(const Json&) {
    return {};
}

} // namespace brindle
