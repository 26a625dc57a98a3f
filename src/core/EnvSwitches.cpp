/*
 * Reads start-up overrides from environment variables, afresh on each call. A malformed or
 * out-of-range number counts as unset, without a message.
 */
#include "core/EnvSwitches.h"

#include <QtGlobal>

namespace brindle {
namespace {

std::optional<quint16> portVariable(const char* name) {
    bool isNumber = false;
    // An unset variable reads as an empty string, which toUInt rejects, as it does "-1" and "80a";
    // " 8080 " passes once trimmed. 65536 parses but fails the range check below.
    const uint port = qEnvironmentVariable(name).trimmed().toUInt(&isNumber);
    return isNumber && port <= 65535 ? std::optional<quint16>(quint16(port)) : std::nullopt;
}

std::optional<QString> trimmedVariable(const char* name) {
    const QString value = qEnvironmentVariable(name).trimmed();
    return value.isEmpty() ? std::nullopt : std::optional<QString>(value);
}

} // namespace

std::optional<QString> envDataDir() {
    return trimmedVariable("KESTREL_DATA_DIR");
}

std::optional<QString> envDeviceId() {
    return trimmedVariable("KESTREL_DEVICE_ID");
}

bool envNoCapture() {
    // Not trimmed, so "1 " or "true" leaves capture on.
    return qEnvironmentVariable("KESTREL_NO_CAPTURE") == u"1";
}

std::optional<quint16> envSyncPort() {
    return portVariable("KESTREL_SYNC_PORT");
}

std::optional<quint16> envPeerPort() {
    return portVariable("KESTREL_PEER_PORT");
}

std::optional<int> envReconnectMs() {
    bool isNumber = false;
    const int ms = qEnvironmentVariable("KESTREL_RECONNECT_MS").trimmed().toInt(&isNumber);
    return isNumber && ms >= 1 && ms <= 60'000 ? std::optional<int>(ms) : std::nullopt;
}

} // namespace brindle
