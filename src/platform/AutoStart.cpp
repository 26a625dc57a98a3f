#include "platform/AutoStart.h"

#include "core/Log.h"

namespace brindle {

void applyAutoStart(bool enabled, AutoStartEntry& entry, const QString& executable) {
    try {
        const std::optional<QString> current = entry.read();
        if (enabled) {
            const QString wanted = entry.wantedFor(executable);
            if (current != wanted) {
                entry.write(wanted);
            }
        } else if (current && !current->isEmpty()) {
            entry.remove();
        }
    } catch (const std::exception& e) {
        logLine(QStringLiteral("autostart apply failed: ") + QString::fromUtf8(e.what()));
    }
}

} // namespace brindle
