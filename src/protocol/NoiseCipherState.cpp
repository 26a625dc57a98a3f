/*
 * Seals and opens data under one key, with a counter supplying the nonce, so both ends must handle
 * messages in the same order. Until a key is set, data passes through and the counter stands
 * still.
 */
#include "protocol/NoiseCipherState.h"

#include "protocol/NoiseCrypto.h"
#include "protocol/NoiseException.h"

namespace brindle {

void NoiseCipherState::initializeKey(const SecretKey& key) {
    _key = key;
    // A nonce must be unique per key, so the count restarts here together with the key.
    _n = 0;
}

QByteArray NoiseCipherState::_nonceBytes(std::uint64_t n) {
    QByteArray nonce(noiseCrypto::kNonceSize, '\0');
    // For n = 258 (0x0102) byte 4 is 2, byte 5 is 1 and the rest stay zero.
    for (int i = 0; i < 8; ++i) {
        nonce[4 + i] = static_cast<char>((n >> (8 * i)) & 0xff);
    }
    return nonce;
}

QByteArray NoiseCipherState::encryptWithAd(QByteArrayView ad, QByteArrayView plaintext) {
    if (!_key) {
        return plaintext.toByteArray();
    }
    const QByteArray nonce = _nonceBytes(_n);
    ++_n;
    return noiseCrypto::aeadEncrypt(*_key, nonce, ad, plaintext);
}

QByteArray NoiseCipherState::decryptWithAd(QByteArrayView ad, QByteArrayView ciphertext) {
    if (!_key) {
        return ciphertext.toByteArray();
    }
    if (ciphertext.size() < noiseCrypto::kTagSize) {
        throw NoiseException(QStringLiteral("ciphertext shorter than MAC tag"));
    }
    auto plaintext = noiseCrypto::aeadDecrypt(*_key, _nonceBytes(_n), ad, ciphertext);
    if (!plaintext) {
        throw NoiseException(QStringLiteral("frame authentication failed"));
    }
    ++_n;
    return std::move(*plaintext);
}

} // namespace brindle
