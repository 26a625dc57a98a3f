#pragma once

#include <QString>

#include <optional>

namespace brindle {

// Overrides read from the environment at start-up.
// KESTREL_DATA_DIR: the data directory, when set and not blank (trimmed).
std::optional<QString> envDataDir();
// KESTREL_DEVICE_ID: the device ID, when set and not blank (trimmed).
std::optional<QString> envDeviceId();
// KESTREL_NO_CAPTURE: exactly "1" turns the capture pipeline off.
bool envNoCapture();

} // namespace brindle
