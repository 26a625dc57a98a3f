#pragma once

#include "protocol/SecretKey.h"

namespace brindle {

// One X25519 key pair. The private key is kept exactly as generated or loaded; X25519 clamps it
// when it is used.
struct NoiseKeyPair {
    SecretKey privateKey;
    QByteArray publicKey; // 32 bytes
};

} // namespace brindle
