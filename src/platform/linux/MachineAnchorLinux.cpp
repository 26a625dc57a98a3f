/*
 * Names the two files where Linux systems keep their machine ID.
 */
#include "platform/MachineAnchor.h"

namespace brindle {

std::optional<QString> machineAnchor() {
    return machineAnchorFromFiles(
        {QStringLiteral("/etc/machine-id"), QStringLiteral("/var/lib/dbus/machine-id")});
}

} // namespace brindle
