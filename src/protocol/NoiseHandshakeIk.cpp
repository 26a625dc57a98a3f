/*
 * Runs the two-message IK exchange from either side. The initiator calls writeMessage and then
 * readMessage, the responder the reverse, and the role picks one of four private steps. Each step
 * must feed the symmetric state the same hashes and DH results, in the same order, as its
 * counterpart at the other end, or the next decryption fails. Message 2 ends in _finish(), which
 * turns the state into two transport ciphers.
 */
#include "protocol/NoiseHandshakeIk.h"

#include "protocol/NoiseException.h"
#include "protocol/NoiseKeys.h"

namespace brindle {
namespace {

constexpr qsizetype kKeySize = SecretKey::kSize;
// A sealed key is 32 bytes plus the 16-byte tag, 48 in all.
constexpr qsizetype kSealedKeySize = kKeySize + 16;

// Runs while the constructor's arguments are evaluated, so a bad key is refused before any
// handshake state exists.
QByteArrayView checkedRemoteStatic(QByteArrayView remoteStatic) {
    if (remoteStatic.size() != kKeySize) {
        throw NoiseException(QStringLiteral("remote static public key must be 32 bytes"));
    }
    return remoteStatic;
}

} // namespace

// On the responder `remoteStatic` is empty, and _rs stays empty until message 1 delivers the
// initiator's key.
NoiseHandshakeIk::NoiseHandshakeIk(bool initiator, const NoiseKeyPair& localStatic,
                                   QByteArrayView remoteStatic, QByteArrayView prologue,
                                   std::optional<NoiseKeyPair> fixedEphemeral)
    : _initiator(initiator), _s(localStatic), _rs(remoteStatic.toByteArray()),
      _symmetric(kProtocolName, prologue), _fixedEphemeral(std::move(fixedEphemeral)) {
    // Pre-message: both sides mix the responder's static key.
    _symmetric.mixHash(_initiator ? _rs : _s.publicKey);
}

NoiseHandshakeIk NoiseHandshakeIk::initiator(const NoiseKeyPair& localStatic, QByteArrayView remoteStatic) {
    return NoiseHandshakeIk(true, localStatic, checkedRemoteStatic(remoteStatic), {}, std::nullopt);
}

NoiseHandshakeIk NoiseHandshakeIk::responder(const NoiseKeyPair& localStatic) {
    return NoiseHandshakeIk(false, localStatic, {}, {}, std::nullopt);
}

NoiseHandshakeIk NoiseHandshakeIk::initiatorForTestVector(const NoiseKeyPair& localStatic,
                                                          QByteArrayView remoteStatic,
                                                          TestVectorSetup setup) {
    return NoiseHandshakeIk(true, localStatic, checkedRemoteStatic(remoteStatic), setup.prologue,
                            std::move(setup.ephemeral));
}

NoiseHandshakeIk NoiseHandshakeIk::responderForTestVector(const NoiseKeyPair& localStatic,
                                                          TestVectorSetup setup) {
    return NoiseHandshakeIk(false, localStatic, {}, setup.prologue, std::move(setup.ephemeral));
}

QByteArray NoiseHandshakeIk::writeMessage(QByteArrayView payload) {
    return _initiator ? _writeMessage1(payload) : _writeMessage2(payload);
}

QByteArray NoiseHandshakeIk::readMessage(QByteArrayView message) {
    return _initiator ? _readMessage2(message) : _readMessage1(message);
}

NoiseTransport& NoiseHandshakeIk::result() {
    if (!_result) {
        throw NoiseException(QStringLiteral("handshake not complete"));
    }
    return *_result;
}

// Keeps the private half in _e for the DH steps and returns the public half, which is sent
// unencrypted.
QByteArray NoiseHandshakeIk::_makeEphemeral() {
    NoiseKeyPair pair = _fixedEphemeral ? *_fixedEphemeral : NoiseKeys::generate();
    _e = pair.privateKey;
    return pair.publicKey;
}

QByteArray NoiseHandshakeIk::_writeMessage1(QByteArrayView payload) {
    if (!_initiator) {
        throw NoiseException(QStringLiteral("only initiator writes message 1"));
    }
    const QByteArray ephemeralPublic = _makeEphemeral();
    _symmetric.mixHash(ephemeralPublic);
    // This first DH sets the first cipher key, so it must come before encryptAndHash; without a
    // key the initiator's static key would go out in the clear.
    _symmetric.mixKey(NoiseKeys::dh(*_e, _rs));
    const QByteArray sealedStatic = _symmetric.encryptAndHash(_s.publicKey);
    // Mixes in the initiator's static private key, so that the payload's tag vouches for the
    // identity just sent.
    _symmetric.mixKey(NoiseKeys::dh(_s.privateKey, _rs));
    const QByteArray sealedPayload = _symmetric.encryptAndHash(payload);
    // The sizes are 32 + 48 + payload + 16, so an empty payload makes 96 bytes.
    return ephemeralPublic + sealedStatic + sealedPayload;
}

QByteArray NoiseHandshakeIk::_readMessage1(QByteArrayView message) {
    if (_initiator) {
        throw NoiseException(QStringLiteral("responder reads message 1"));
    }
    // Refuses up to 79 bytes, which keeps the slices below in range. With 80 to 95 bytes the
    // payload part is shorter than a tag, and the last decryptAndHash throws.
    if (message.size() <= kKeySize + kSealedKeySize - 1) {
        throw NoiseException(QStringLiteral("message 1 too short"));
    }
    _re = message.first(kKeySize).toByteArray();
    _symmetric.mixHash(_re);
    // Equals the initiator's dh(*_e, _rs), computed from the opposite halves.
    _symmetric.mixKey(NoiseKeys::dh(_s.privateKey, _re));
    // So far this key is only claimed; the payload's tag, checked after the next DH, confirms it.
    _rs = _symmetric.decryptAndHash(message.sliced(kKeySize, kSealedKeySize));
    _symmetric.mixKey(NoiseKeys::dh(_s.privateKey, _rs));
    QByteArray payload = _symmetric.decryptAndHash(message.sliced(kKeySize + kSealedKeySize));
    // Set last, so a message that fails above does not unlock _writeMessage2.
    _readFirst = true;
    return payload;
}

QByteArray NoiseHandshakeIk::_writeMessage2(QByteArrayView payload) {
    if (_initiator) {
        throw NoiseException(QStringLiteral("only responder writes message 2"));
    }
    if (!_readFirst) {
        throw NoiseException(QStringLiteral("must read message 1 first"));
    }
    const QByteArray ephemeralPublic = _makeEphemeral();
    _symmetric.mixHash(ephemeralPublic);
    // Ephemeral with ephemeral, then ephemeral with the initiator's static key. Each result is
    // chained onto the one before, so _readMessage2 must keep this order.
    _symmetric.mixKey(NoiseKeys::dh(*_e, _re));
    _symmetric.mixKey(NoiseKeys::dh(*_e, _rs));
    const QByteArray sealedPayload = _symmetric.encryptAndHash(payload);
    _finish();
    return ephemeralPublic + sealedPayload;
}

QByteArray NoiseHandshakeIk::_readMessage2(QByteArrayView message) {
    if (!_initiator) {
        throw NoiseException(QStringLiteral("initiator reads message 2"));
    }
    if (!_e) {
        throw NoiseException(QStringLiteral("must write message 1 first"));
    }
    // Refuses fewer than 48 bytes: 32 for the ephemeral key and 16 for the tag of an empty
    // payload.
    if (message.size() <= kKeySize + 16 - 1) {
        throw NoiseException(QStringLiteral("message 2 too short"));
    }
    _re = message.first(kKeySize).toByteArray();
    _symmetric.mixHash(_re);
    _symmetric.mixKey(NoiseKeys::dh(*_e, _re));
    _symmetric.mixKey(NoiseKeys::dh(_s.privateKey, _re));
    QByteArray payload = _symmetric.decryptAndHash(message.sliced(kKeySize));
    _finish();
    return payload;
}

void NoiseHandshakeIk::_finish() {
    auto [k1, k2] = _symmetric.split();
    NoiseCipherState first;
    first.initializeKey(k1);
    NoiseCipherState second;
    second.initializeKey(k2);
    // The ephemeral secret is of no further use; drop it now rather than with the object.
    _e.reset();
    // Both ends derive the same k1 and k2, so the responder passes them swapped: the first cipher
    // at one end pairs with the second at the other.
    if (_initiator) {
        _result.emplace(std::move(first), std::move(second), _rs);
    } else {
        _result.emplace(std::move(second), std::move(first), _rs);
    }
}

} // namespace brindle
