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

// A short form of a public key (hex) for people to compare: the first 8 bytes of its SHA-256, as
// four groups of four hex digits ("3f2a 91c0 7d4e b815").
QString keyFingerprint(const QString& pubHex);

} // namespace brindle
