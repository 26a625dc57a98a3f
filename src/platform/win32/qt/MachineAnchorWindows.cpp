#include "platform/MachineAnchor.h"
#include "platform/win32/MachineCode.h"

namespace brindle {

std::optional<QString> machineAnchor() {
    try {
        const QString code = QString::fromStdString(windowsMachineCode());
        return code.isEmpty() ? std::nullopt : std::optional(code);
    } catch (const std::exception&) {
        // The device ID is then a random one, kept in its file like a derived one.
        return std::nullopt;
    }
}

} // namespace brindle
