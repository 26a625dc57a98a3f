#pragma once

#include "protocol/NoiseKeyPair.h"

namespace brindle {

// X25519 helpers for static and ephemeral keys.
class NoiseKeys {
public:
    NoiseKeys() = delete;

    static NoiseKeyPair generate();
    // The pair whose private key is `seed`; throws NoiseException unless it is 32 bytes.
    static NoiseKeyPair fromSeed(QByteArrayView seed);
    // The shared secret; throws NoiseException when it is all zeros, which a peer can force with a
    // low-order public key.
    static SecretKey dh(const SecretKey& privateKey, QByteArrayView publicKey);
};

} // namespace brindle
