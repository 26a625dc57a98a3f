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
// KESTREL_SYNC_PORT: the sync listener's port, when set to a number from 0 (any free port) to
// 65535; for running several programs on one machine.
std::optional<quint16> envSyncPort();
// KESTREL_PEER_PORT: the port dialled on paired devices' addresses, in the same form; for
// programs on one machine that reach each other.
std::optional<quint16> envPeerPort();
// KESTREL_RECONNECT_MS: when set to a whole number of milliseconds from 1 to 60000, every
// reconnect waits that long instead of backing off; for tests that drop links on purpose.
std::optional<int> envReconnectMs();

} // namespace brindle
