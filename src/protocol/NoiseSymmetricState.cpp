/*
 * Keeps the handshake's running hash, chaining key and current cipher. Each DH result replaces the
 * chaining key and the cipher key, and each sealed part is bound to the hash of what came before
 * it. Both ends must make matching calls in the same order.
 */
#include "protocol/NoiseSymmetricState.h"

#include "core/Hashing.h"
#include "protocol/NoiseCrypto.h"

#include <sodium.h>

namespace brindle {

NoiseSymmetricState::NoiseSymmetricState(QByteArrayView protocolName, QByteArrayView prologue) {
    // A short name is zero-padded to 32 bytes and a longer one hashed; the 32-byte kProtocolName
    // is used as it stands.
    if (protocolName.size() > SecretKey::kSize) {
        _h = sha256(protocolName);
    } else {
        _h = protocolName.toByteArray();
        _h.append(SecretKey::kSize - protocolName.size(), '\0');
    }
    _ck = SecretKey(_h);
    // Even an empty prologue changes _h, so this call cannot be skipped.
    mixHash(prologue);
}

void NoiseSymmetricState::mixHash(QByteArrayView data) {
    QByteArray input;
    input.reserve(_h.size() + data.size());
    input.append(_h).append(data);
    _h = sha256(input);
}

std::pair<SecretKey, SecretKey> NoiseSymmetricState::_hkdf2(QByteArrayView input) const {
    using noiseCrypto::hmacSha256;
    const SecretKey temp = hmacSha256(_ck.view(), input);
    // The view leaves out the literal's terminating zero, so a single byte is authenticated.
    SecretKey out1 = hmacSha256(temp.view(), "\x01");
    unsigned char second[SecretKey::kSize + 1];
    std::copy(out1.data(), out1.data() + SecretKey::kSize, second);
    second[SecretKey::kSize] = 0x02;
    SecretKey out2 = hmacSha256(temp.view(), QByteArrayView(second, sizeof second));
    // The buffer holds a copy of out1, which is key material.
    sodium_memzero(second, sizeof second);
    return {std::move(out1), std::move(out2)};
}

void NoiseSymmetricState::mixKey(const SecretKey& input) {
    auto [ck, key] = _hkdf2(input.view());
    _ck = ck;
    _cipher.initializeKey(key);
}

QByteArray NoiseSymmetricState::encryptAndHash(QByteArrayView plaintext) {
    QByteArray ciphertext = _cipher.encryptWithAd(_h, plaintext);
    mixHash(ciphertext);
    return ciphertext;
}

QByteArray NoiseSymmetricState::decryptAndHash(QByteArrayView ciphertext) {
    QByteArray plaintext = _cipher.decryptWithAd(_h, ciphertext);
    // Mixes the ciphertext, as encryptAndHash does, to keep both hashes equal.
    mixHash(ciphertext);
    return plaintext;
}

std::pair<SecretKey, SecretKey> NoiseSymmetricState::split() const {
    return _hkdf2({});
}

} // namespace brindle
