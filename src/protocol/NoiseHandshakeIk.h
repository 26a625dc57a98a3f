#pragma once

#include "protocol/NoiseKeyPair.h"
#include "protocol/NoiseSymmetricState.h"
#include "protocol/NoiseTransport.h"

#include <optional>

namespace brindle {

// One side of a Noise_IK_25519_ChaChaPoly_SHA256 handshake with an empty prologue. The initiator
// knows the responder's static key; the responder learns and authenticates the initiator's.
// Every failure is a NoiseException; a failed handshake is thrown away, never retried.
class NoiseHandshakeIk {
public:
    static constexpr QByteArrayView kProtocolName = "Noise_IK_25519_ChaChaPoly_SHA256";

    // Throws NoiseException unless `remoteStatic` is 32 bytes.
    static NoiseHandshakeIk initiator(const NoiseKeyPair& localStatic, QByteArrayView remoteStatic);
    static NoiseHandshakeIk responder(const NoiseKeyPair& localStatic);

    // Only for published test vectors: a fixed ephemeral key instead of a random one, and a
    // prologue. The program itself never calls these.
    struct TestVectorSetup {
        QByteArray prologue;
        NoiseKeyPair ephemeral;
    };
    static NoiseHandshakeIk initiatorForTestVector(const NoiseKeyPair& localStatic,
                                                   QByteArrayView remoteStatic, TestVectorSetup setup);
    static NoiseHandshakeIk responderForTestVector(const NoiseKeyPair& localStatic, TestVectorSetup setup);

    NoiseHandshakeIk(NoiseHandshakeIk&&) = default;
    NoiseHandshakeIk& operator=(NoiseHandshakeIk&&) = default;
    NoiseHandshakeIk(const NoiseHandshakeIk&) = delete;
    NoiseHandshakeIk& operator=(const NoiseHandshakeIk&) = delete;

    bool isInitiator() const { return _initiator; }

    // Message 1 on the initiator, message 2 on the responder.
    QByteArray writeMessage(QByteArrayView payload);
    // Message 1 on the responder, message 2 on the initiator; returns the peer's payload.
    QByteArray readMessage(QByteArrayView message);

    bool isComplete() const { return _result.has_value(); }
    // Throws NoiseException "handshake not complete" until the last message has been handled.
    NoiseTransport& result();

    // h as it stands now (after message 2: the handshake hash).
    QByteArray handshakeHash() const { return _symmetric.handshakeHash(); }

private:
    NoiseHandshakeIk(bool initiator, const NoiseKeyPair& localStatic, QByteArrayView remoteStatic,
                     QByteArrayView prologue, std::optional<NoiseKeyPair> fixedEphemeral);

    QByteArray _writeMessage1(QByteArrayView payload);
    QByteArray _readMessage1(QByteArrayView message);
    QByteArray _writeMessage2(QByteArrayView payload);
    QByteArray _readMessage2(QByteArrayView message);
    QByteArray _makeEphemeral();
    void _finish();

    bool _initiator;
    NoiseKeyPair _s;
    QByteArray _rs;
    NoiseSymmetricState _symmetric;
    QByteArray _re;
    std::optional<SecretKey> _e;
    std::optional<NoiseKeyPair> _fixedEphemeral;
    bool _readFirst = false;
    std::optional<NoiseTransport> _result;
};

} // namespace brindle
