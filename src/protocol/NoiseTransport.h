#pragma once

#include "protocol/NoiseCipherState.h"

namespace brindle {

// The two directions of a finished handshake. Frames carry no nonce: each side counts them, so
// frames must be decrypted in the order they were encrypted. Move-only, because a copy would
// reuse nonces.
class NoiseTransport {
public:
    NoiseTransport(NoiseCipherState send, NoiseCipherState receive, QByteArray remoteStatic);
    NoiseTransport(NoiseTransport&&) = default;
    NoiseTransport& operator=(NoiseTransport&&) = default;
    NoiseTransport(const NoiseTransport&) = delete;
    NoiseTransport& operator=(const NoiseTransport&) = delete;

    // The peer's static public key, authenticated by the handshake.
    const QByteArray& remoteStatic() const { return _remoteStatic; }

    // Plaintext length + 16 bytes.
    QByteArray encryptFrame(QByteArrayView plaintext);
    // Throws NoiseException; a frame that fails leaves the receive counter where it was.
    QByteArray decryptFrame(QByteArrayView frame);

private:
    NoiseCipherState _send;
    NoiseCipherState _receive;
    QByteArray _remoteStatic;
};

} // namespace brindle
