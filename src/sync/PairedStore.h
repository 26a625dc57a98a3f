#pragma once

#include "sync/PairedDevice.h"

#include <QList>
#include <QString>
#include <optional>

namespace brindle {

// The list of paired devices and its file in the data directory. After an upsert no other
// device shares the upserted one's ID or name.
class PairedStore {
public:
    static constexpr auto kFileName = "kestrel_paired_devices.json";

    // Bound to the file in `dataDir`, with an empty list until load().
    explicit PairedStore(const QString& dataDir);

    // Replaces the list with the file's content. A missing file gives an empty list; a damaged
    // one keeps what was read before the damage. Never throws.
    void load();
    // Inserts or replaces the device, then writes the file. Throws IoError.
    void upsert(const PairedDevice& device);
    // Deletes the device, then writes the file. Throws IoError.
    void remove(const QString& deviceId);

    // The first device whose key equals `pubHex` ignoring case.
    std::optional<PairedDevice> byPubHex(const QString& pubHex) const;
    std::optional<PairedDevice> byDeviceId(const QString& deviceId) const;
    // A snapshot of the list, in order.
    QList<PairedDevice> all() const { return _devices; }

private:
    void _persist();
    void _dedupeByName();

    QString _file;
    QList<PairedDevice> _devices;
};

} // namespace brindle
