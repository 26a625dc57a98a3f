/*
 * Creates X25519 key pairs, at random or from a seed, and computes shared secrets. The public half
 * is derived from the private one in both cases, so the two match.
 */
#include "protocol/NoiseKeys.h"

#include "core/Hashing.h"
#include "protocol/NoiseCrypto.h"
#include "protocol/NoiseException.h"

#include <sodium.h>

namespace brindle {

NoiseKeyPair NoiseKeys::generate() {
    ensureSodium();
    SecretKey privateKey;
    randombytes_buf(privateKey.data(), SecretKey::kSize);
    QByteArray publicKey = noiseCrypto::x25519Base(privateKey);
    return NoiseKeyPair{std::move(privateKey), std::move(publicKey)};
}

NoiseKeyPair NoiseKeys::fromSeed(QByteArrayView seed) {
    if (seed.size() != SecretKey::kSize) {
        throw NoiseException(QStringLiteral("seed must be 32 bytes"));
    }
    SecretKey privateKey(seed);
    QByteArray publicKey = noiseCrypto::x25519Base(privateKey);
    return NoiseKeyPair{std::move(privateKey), std::move(publicKey)};
}

// Turns the empty result for a refused public key into an exception, which stops the handshake
// before a predictable secret is mixed in.
SecretKey NoiseKeys::dh(const SecretKey& privateKey, QByteArrayView publicKey) {
    auto shared = noiseCrypto::x25519(privateKey, publicKey);
    if (!shared) {
        throw NoiseException(QStringLiteral("all-zero DH output"));
    }
    return *shared;
}

} // namespace brindle
