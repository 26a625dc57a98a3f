#pragma once

#include "protocol/NoiseCipherState.h"

#include <utility>

namespace brindle {

// A Noise SymmetricState over SHA-256: the chaining key, the handshake hash and the cipher they key.
class NoiseSymmetricState {
public:
    // Starts from the protocol name and mixes in the prologue (empty in production).
    explicit NoiseSymmetricState(QByteArrayView protocolName, QByteArrayView prologue = {});

    void mixHash(QByteArrayView data);
    void mixKey(const SecretKey& input);
    QByteArray encryptAndHash(QByteArrayView plaintext);
    QByteArray decryptAndHash(QByteArrayView ciphertext);
    // The two transport keys: first for initiator-to-responder, second for the way back.
    std::pair<SecretKey, SecretKey> split() const;

    QByteArray handshakeHash() const { return _h; }

private:
    std::pair<SecretKey, SecretKey> _hkdf2(QByteArrayView input) const;

    SecretKey _ck;
    QByteArray _h;
    NoiseCipherState _cipher;
};

} // namespace brindle
