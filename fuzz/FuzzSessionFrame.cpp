// Frames of an established session: raw bytes (as a peer without the keys could send) and bytes
// sealed by the real peer (as a peer with the keys could send), decoded as the session does.
#include "FuzzInput.h"
#include "protocol/NoiseHandshakeIk.h"
#include "protocol/NoiseKeys.h"
#include "protocol/SyncSession.h"

#include <exception>

namespace {

using brindle::NoiseHandshakeIk;

// A fresh pair of transports, so a frame that fails leaves nothing behind for the next input.
std::pair<NoiseHandshakeIk, NoiseHandshakeIk> handshake() {
    static const auto initiatorKeys = brindle::NoiseKeys::fromSeed(QByteArray(32, '\x11'));
    static const auto responderKeys = brindle::NoiseKeys::fromSeed(QByteArray(32, '\x22'));
    auto initiator = NoiseHandshakeIk::initiator(initiatorKeys, responderKeys.publicKey);
    auto responder = NoiseHandshakeIk::responder(responderKeys);
    responder.readMessage(initiator.writeMessage({}));
    initiator.readMessage(responder.writeMessage({}));
    return {std::move(initiator), std::move(responder)};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    auto [peer, local] = handshake();
    const QByteArrayView rest = brindle::fuzz::bytes(data + 1, size - 1);
    try {
        const QByteArray frame = data[0] % 2 ? peer.result().encryptFrame(rest) : rest.toByteArray();
        brindle::SyncSession::decodeFrame(local.result(), frame)->encode();
    } catch (const std::exception&) {
    }
    return 0;
}
