#pragma once

#include "core/Clock.h"

#include <QString>

namespace brindle {

// This device's ID: KESTREL_DEVICE_ID when set and not blank; otherwise the "device_id" file of
// the data directory, created from the machine anchor (or a fresh ULID) when missing or blank.
QString ensureDeviceId(const Clock& clock);

} // namespace brindle
