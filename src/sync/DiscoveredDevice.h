#pragma once

#include <QHash>
#include <QString>
#include <optional>

namespace brindle {

// A device found on the local network. Equal records have the same ID, host and port; the name
// does not count.
struct DiscoveredDevice {
    QString id;
    QString name;
    std::optional<QString> host;
    quint16 port = 0;

    bool operator==(const DiscoveredDevice& other) const {
        return id == other.id && host == other.host && port == other.port;
    }
};

inline size_t qHash(const DiscoveredDevice& device, size_t seed = 0) {
    return qHashMulti(seed, device.id, device.host.value_or(QString()), device.host.has_value(), device.port);
}

} // namespace brindle
