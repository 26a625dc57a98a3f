#pragma once

#include "protocol/NoiseKeyPair.h"

#include <QString>

namespace brindle {

// How this device presents itself to its peers; one per running program.
struct DeviceIdentity {
    QString id;
    QString name;
    NoiseKeyPair keys;

    // The public key as 64 lower-case hex characters: the form announced, stored and compared.
    QString pubHex() const;
};

} // namespace brindle
