/*
 * Holds the fixed choices for the settings and the pure functions that map stored values and
 * hotkeys onto them.
 */
#include "ui/SettingsChoices.h"

namespace brindle {

const QList<qint64>& maxEntriesOptions() {
    static const QList<qint64> options{100, 300, 500, 1000, 3000, 5000, 10000};
    return options;
}

const QList<qint64>& retentionDaysOptions() {
    // 0 stands for no limit and is listed last, after the longest period.
    static const QList<qint64> options{7, 14, 30, 90, 180, 365, 0};
    return options;
}

QString retentionLabel(qint64 days) {
    return days > 0 ? QStringLiteral("%1 days").arg(days) : QStringLiteral("Forever");
}

// A stored 400 is shown as 100, the first entry. The list must not be empty.
qint64 closestOption(qint64 stored, const QList<qint64>& options) {
    return options.contains(stored) ? stored : options.first();
}

std::optional<HotkeySpec> withModifierToggled(const HotkeySpec& spec, const QString& modifier) {
    HotkeySpec next = spec;
    if (modifier == u"Win") {
        next.win = !next.win;
    } else if (modifier == u"Ctrl") {
        next.ctrl = !next.ctrl;
    } else if (modifier == u"Alt") {
        next.alt = !next.alt;
    } else if (modifier == u"Shift") {
        next.shift = !next.shift;
    } else {
        return std::nullopt;
    }
    // Turning off the only modifier is refused here, so Ctrl alone cannot become a bare key.
    if (!next.win && !next.ctrl && !next.alt && !next.shift) {
        return std::nullopt;
    }
    return next;
}

} // namespace brindle
