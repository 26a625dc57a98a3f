#pragma once

#include "core/Json.h"

#include <QString>
#include <cstdint>
#include <optional>

namespace brindle {

// One trusted peer, as kept in the paired-devices file.
struct PairedDevice {
    QString id;
    QString name;                       // "nm": the display name as last seen
    QString pub;                        // the static public key in hex, as the peer announced it
    std::int64_t addedMs = 0;           // when the pairing was made, ms since the epoch
    std::optional<std::int64_t> seenMs; // the last hello from this peer
    std::optional<QString> addr;        // a host or IP address, or "relay:" and the peer's ID

    // Members "id", "nm", "pub", "added", "seen", "addr", in this order; absent values as null.
    Json toJson() const;
    // Throws FormatError for a missing or mistyped member and for a time out of range.
    static PairedDevice fromJson(const Json& object);
};

} // namespace brindle
