/*
 * Applies the autostart rule and turns a standard exception from it into a log line, so the caller
 * carries on.
 */
#include "platform/AutoStart.h"

#include "core/Log.h"
#include "platform/AutoStartRule.h"

namespace brindle {

void applyAutoStart(bool enabled, AutoStartEntry& entry, const QString& executable) {
    try {
        applyAutoStartRule(enabled, entry, executable);
    } catch (const std::exception& e) {
        logLine(QStringLiteral("autostart apply failed: ") + QString::fromUtf8(e.what()));
    }
}

} // namespace brindle
