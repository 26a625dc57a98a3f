/*
 * Encrypts and decrypts the frames that follow the handshake: outgoing and incoming frames use
 * separate cipher states, both with empty associated data.
 */
#include "protocol/NoiseTransport.h"

namespace brindle {

NoiseTransport::NoiseTransport(NoiseCipherState send, NoiseCipherState receive, QByteArray remoteStatic)
    : _send(std::move(send)), _receive(std::move(receive)), _remoteStatic(std::move(remoteStatic)) {}

QByteArray NoiseTransport::encryptFrame(QByteArrayView plaintext) {
    return _send.encryptWithAd({}, plaintext);
}

QByteArray NoiseTransport::decryptFrame(QByteArrayView frame) {
    return _receive.decryptWithAd({}, frame);
}

} // namespace brindle
