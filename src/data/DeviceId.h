#pragma once

#include <QString>
#include <functional>
#include <optional>

namespace brindle {

// The 26-character device ID derived from a machine anchor, so one computer derives the same
// ID again if its "device_id" file is lost.
QString deriveDeviceId(const QString& anchor);

// The ID stored in `file`; when the file is missing or blank, an ID derived from the anchor
// (or a fresh ULID when there is none) is written to it first.
QString ensureIdFromFile(const QString& file, const std::function<std::optional<QString>()>& anchor,
                         std::int64_t nowMs);

} // namespace brindle
