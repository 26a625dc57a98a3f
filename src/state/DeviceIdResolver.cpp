/*
 * Settles the device ID, asking the environment first, so that an override returns before the ID
 * file is looked at or created.
 */
#include "state/DeviceIdResolver.h"

#include "core/EnvSwitches.h"
#include "core/Files.h"
#include "data/DeviceId.h"
#include "platform/DataDir.h"
#include "platform/MachineAnchor.h"

namespace brindle {

QString ensureDeviceId(const Clock& clock) {
    if (const auto fromEnv = envDeviceId()) {
        return *fromEnv;
    }
    return ensureIdFromFile(joinPath(appDataDir(), QStringLiteral("device_id")), machineAnchor,
                            clock.nowMs());
}

} // namespace brindle
