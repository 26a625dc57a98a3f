#pragma once

#include "protocol/SecretKey.h"

#include <cstdint>
#include <optional>

namespace brindle {

// A Noise CipherState: ChaCha20-Poly1305 under one key with an implicit 64-bit nonce counter.
class NoiseCipherState {
public:
    void initializeKey(const SecretKey& key);
    bool hasKey() const { return _key.has_value(); }
    std::uint64_t nonce() const { return _n; }

    // Without a key both return a copy of their input.
    QByteArray encryptWithAd(QByteArrayView ad, QByteArrayView plaintext);
    // Throws NoiseException "ciphertext shorter than MAC tag" or "frame authentication failed";
    // the counter advances only when the frame verifies.
    QByteArray decryptWithAd(QByteArrayView ad, QByteArrayView ciphertext);

private:
    // Four zero bytes, then the counter in little-endian order.
    static QByteArray _nonceBytes(std::uint64_t n);

    std::optional<SecretKey> _key;
    std::uint64_t _n = 0;
};

} // namespace brindle
