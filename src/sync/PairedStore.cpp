/*
 * Keeps the paired peers in memory and mirrors them to one JSON file. load() fills the list and
 * thins out repeated names; upsert() and remove() change the list first and then rewrite the whole
 * file through _persist(). Lookups are linear scans that return copies, so a caller's device does
 * not follow later changes.
 */
#include "sync/PairedStore.h"

#include "core/Errors.h"
#include "core/Files.h"

#include <QFile>
#include <QHash>

namespace brindle {

PairedStore::PairedStore(const QString& dataDir) : _file(joinPath(dataDir, QString::fromLatin1(kFileName))) {}

void PairedStore::load() {
    _devices.clear();
    if (!QFile::exists(_file)) {
        return;
    }
    // A damaged file keeps the devices read before the damage; the next write replaces it.
    try {
        const Json content = parseJson(readWholeFile(_file).toStdString());
        if (content.is_array()) {
            for (const Json& element : content) {
                // Elements that are not objects are skipped, while an object that fromJson()
                // rejects throws and ends the reading.
                if (element.is_object()) {
                    _devices.append(PairedDevice::fromJson(element));
                }
            }
        }
        _dedupeByName();
    } catch (const std::exception&) {
    }
}

void PairedStore::upsert(const PairedDevice& device) {
    // One call can drop two devices: one that shares the name and another that shares the ID. The
    // new entry then goes to the end of the list.
    _devices.removeIf(
        [&device](const PairedDevice& d) { return d.name == device.name || d.id == device.id; });
    _devices.append(device);
    // When the write throws, the list in memory already holds the change.
    _persist();
}

void PairedStore::remove(const QString& deviceId) {
    _devices.removeIf([&deviceId](const PairedDevice& d) { return d.id == deviceId; });
    _persist();
}

std::optional<PairedDevice> PairedStore::byPubHex(const QString& pubHex) const {
    for (const PairedDevice& device : _devices) {
        if (device.pub.compare(pubHex, Qt::CaseInsensitive) == 0) {
            return device;
        }
    }
    return std::nullopt;
}

std::optional<PairedDevice> PairedStore::byDeviceId(const QString& deviceId) const {
    for (const PairedDevice& device : _devices) {
        if (device.id == deviceId) {
            return device;
        }
    }
    return std::nullopt;
}

void PairedStore::_persist() {
    Json list = Json::array();
    for (const PairedDevice& device : _devices) {
        list.push_back(device.toJson());
    }
    writeFileAtomically(_file, QByteArray::fromStdString(dumpJson(list)));
}

// Names keep the order of their first appearance: A added at 5, B at 3 and A at 9 become A at 9,
// then B at 3.
void PairedStore::_dedupeByName() {
    // For each name, the newest pairing; on a tie the one met first.
    QList<QString> names;
    QHash<QString, qsizetype> kept;
    for (qsizetype i = 0; i < _devices.size(); ++i) {
        const auto it = kept.constFind(_devices[i].name);
        if (it == kept.constEnd()) {
            names.append(_devices[i].name);
            kept.insert(_devices[i].name, i);
        } else if (_devices[i].addedMs > _devices[*it].addedMs) {
            kept.insert(_devices[i].name, i);
        }
    }
    // As many names as devices means that no name is repeated.
    if (names.size() == _devices.size()) {
        return;
    }
    QList<PairedDevice> deduped;
    for (const QString& name : names) {
        deduped.append(_devices[kept.value(name)]);
    }
    _devices = std::move(deduped);
}

} // namespace brindle
