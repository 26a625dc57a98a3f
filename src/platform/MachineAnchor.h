#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace brindle {

// A stable description of this computer (16 upper-case hex digits), from which the device ID
// is derived again when its file is lost; none when the platform offers nothing stable.
std::optional<QString> machineAnchor();

// The anchor computed from the first readable, non-blank identity file among `candidates`.
std::optional<QString> machineAnchorFromFiles(const QStringList& candidates);

} // namespace brindle
