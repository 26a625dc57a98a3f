#pragma once

#include "core/HotkeySpec.h"

#include <QList>
#include <QString>
#include <optional>

namespace brindle {

// What the settings page offers, in the order it lists it.
const QList<qint64>& maxEntriesOptions();
const QList<qint64>& retentionDaysOptions();
// "30 days", or "Forever" for 0.
QString retentionLabel(qint64 days);

// The option a drop-down shows for a stored value: the value itself when it is an option,
// otherwise the first option (not the nearest). Showing it changes nothing stored.
qint64 closestOption(qint64 stored, const QList<qint64>& options);

// `spec` with the modifier named "Win", "Ctrl", "Alt" or "Shift" flipped; none when that would
// leave no modifier at all, or for another name.
std::optional<HotkeySpec> withModifierToggled(const HotkeySpec& spec, const QString& modifier);

} // namespace brindle
