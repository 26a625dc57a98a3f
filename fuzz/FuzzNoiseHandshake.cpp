// Handshake messages from a peer, in both roles: bytes as message 1 to a responder, bytes as
// message 2 to an initiator, and bytes as the identity payload inside a well-formed message 1 or 2.
#include "FuzzInput.h"
#include "protocol/NoiseHandshakeIk.h"
#include "protocol/NoiseKeys.h"
#include "protocol/SyncSession.h"

#include <exception>

namespace {

using brindle::NoiseHandshakeIk;

// The seed is fixed, so an input meets the same long-term keys in every run, and they are derived
// once per process.
const brindle::NoiseKeyPair& initiatorKeys() {
    static const auto keys = brindle::NoiseKeys::fromSeed(QByteArray(32, '\x11'));
    return keys;
}

const brindle::NoiseKeyPair& responderKeys() {
    static const auto keys = brindle::NoiseKeys::fromSeed(QByteArray(32, '\x22'));
    return keys;
}

void asResponder(QByteArrayView message1) {
    auto responder = NoiseHandshakeIk::responder(responderKeys());
    const QByteArray payload = responder.readMessage(message1);
    brindle::SyncSession::parseIdentity(payload);
}

void asInitiator(QByteArrayView message2) {
    auto initiator = NoiseHandshakeIk::initiator(initiatorKeys(), responderKeys().publicKey);
    // The initiator has to write message 1 before it can read message 2; the result is dropped,
    // since the fuzzer's bytes take the place of the responder's answer.
    initiator.writeMessage(brindle::SyncSession::identityPayload(QStringLiteral("A"), QStringLiteral("a")));
    brindle::SyncSession::parseIdentity(initiator.readMessage(message2));
}

// Sealing the payload with a real initiator gets it through decryption, so the bytes reach
// parseIdentity instead of failing in readMessage.
void identityInsideMessage1(QByteArrayView payload) {
    auto initiator = NoiseHandshakeIk::initiator(initiatorKeys(), responderKeys().publicKey);
    asResponder(initiator.writeMessage(payload));
}

void identityInsideMessage2(QByteArrayView payload) {
    auto initiator = NoiseHandshakeIk::initiator(initiatorKeys(), responderKeys().publicKey);
    auto responder = NoiseHandshakeIk::responder(responderKeys());
    // Message 1 goes with an empty payload, as only the identity in message 2 is tested here.
    responder.readMessage(initiator.writeMessage({}));
    brindle::SyncSession::parseIdentity(initiator.readMessage(responder.writeMessage(payload)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    // The first byte picks the case and isn't part of the message: 0x06 % 4 is 2, so the remaining
    // bytes become the identity inside message 1.
    const QByteArrayView rest = brindle::fuzz::bytes(data + 1, size - 1);
    try {
        switch (data[0] % 4) {
        case 0:
            asResponder(rest);
            break;
        case 1:
            asInitiator(rest);
            break;
        case 2:
            identityInsideMessage1(rest);
            break;
        default:
            identityInsideMessage2(rest);
        }
    } catch (const std::exception&) {
    }
    return 0;
}
