#include "sync/PairedStore.h"

#include "core/Files.h"

namespace brindle {

PairedStore::PairedStore(const QString& dataDir) : _file(joinPath(dataDir, QString::fromLatin1(kFileName))) {}

void PairedStore::load() {}
void PairedStore::upsert(const PairedDevice&) {}
void PairedStore::remove(const QString&) {}
std::optional<PairedDevice> PairedStore::byPubHex(const QString&) const {
    return std::nullopt;
}
std::optional<PairedDevice> PairedStore::byDeviceId(const QString&) const {
    return std::nullopt;
}
void PairedStore::_persist() {}
void PairedStore::_dedupeByName() {}

} // namespace brindle
