/*
 * Runs the handshake, then carries protocol messages over one channel. connect and accept exchange
 * two handshake messages, check the peer's identity, build the session and call _start, which
 * subscribes to the channel's frames. An incoming frame goes into _received, and a queued
 * _runReceiveChain later decrypts, decodes and emits it, though not before messageReceived has had
 * its first connection. Sending has no queue: a message is encoded, encrypted and handed to the
 * channel at once. _closed stops both directions.
 */
#include "protocol/SyncSession.h"

#include "core/Errors.h"
#include "protocol/NextElement.h"
#include "protocol/NoiseException.h"
#include "protocol/NoiseHandshakeIk.h"

#include <QMetaMethod>
#include <QPointer>

namespace brindle {
namespace {

// The first frame of the handshake, or the reason there is none.
QCoro::Task<QByteArray> firstFrame(FrameChannel* channel, Clock* clock, Millis wait) {
    NextElement<QByteArray> waiter(channel->frames(), *clock, wait);
    auto next = co_await waiter;
    switch (next.outcome) {
    case NextElement<QByteArray>::Outcome::element:
        co_return std::move(*next.element);
    case NextElement<QByteArray>::Outcome::timedOut:
        throw NoiseException(QStringLiteral("handshake timeout"));
    case NextElement<QByteArray>::Outcome::ended:
        break;
    }
    throw NoiseException(QStringLiteral("connection closed"));
}

} // namespace

SyncSession::SyncSession(std::unique_ptr<FrameChannel> channel, NoiseTransport transport, QString peerId,
                         QString peerName)
    : _channel(std::move(channel)), _transport(std::move(transport)), _peerId(std::move(peerId)),
      _peerName(std::move(peerName)) {}

SyncSession::~SyncSession() = default;

// Sends message 1 at once, then waits up to 60 seconds for message 2. The coroutine owns the
// channel until the session takes it over, so a failed handshake destroys the channel too.
QCoro::Task<std::unique_ptr<SyncSession>> SyncSession::connect(std::unique_ptr<FrameChannel> channel,
                                                               QString localId, QString localName,
                                                               NoiseKeyPair localStatic,
                                                               QByteArray remoteStatic, Clock& clock) {
    auto handshake = NoiseHandshakeIk::initiator(localStatic, remoteStatic);
    channel->sendFrame(handshake.writeMessage(identityPayload(localId, localName)));
    const QByteArray message2 = co_await firstFrame(channel.get(), &clock, kInitiatorHandshakeWait);
    auto [peerId, peerName] = parseIdentity(handshake.readMessage(message2));
    std::unique_ptr<SyncSession> session(new SyncSession(std::move(channel), std::move(handshake.result()),
                                                         std::move(peerId), std::move(peerName)));
    session->_start();
    co_return session;
}

QCoro::Task<std::unique_ptr<SyncSession>> SyncSession::accept(std::unique_ptr<FrameChannel> channel,
                                                              QString localId, QString localName,
                                                              NoiseKeyPair localStatic, Clock& clock) {
    auto handshake = NoiseHandshakeIk::responder(localStatic);
    const QByteArray message1 = co_await firstFrame(channel.get(), &clock, kResponderHandshakeWait);
    // A bad identity ends the handshake here, before message 2 tells the peer anything.
    auto [peerId, peerName] = parseIdentity(handshake.readMessage(message1));
    channel->sendFrame(handshake.writeMessage(identityPayload(localId, localName)));
    // Checked only now because the responder's own message 2 is the last one of the IK pattern.
    if (!handshake.isComplete()) {
        throw NoiseException(QStringLiteral("handshake not complete"));
    }
    std::unique_ptr<SyncSession> session(new SyncSession(std::move(channel), std::move(handshake.result()),
                                                         std::move(peerId), std::move(peerName)));
    session->_start();
    co_return session;
}

QByteArray SyncSession::identityPayload(const QString& deviceId, const QString& displayName) {
    const Json identity{{"v", kProtocolVersion}, {"id", toStd(deviceId)}, {"nm", toStd(displayName)}};
    return QByteArray::fromStdString(dumpJson(identity));
}

std::pair<QString, QString> SyncSession::parseIdentity(QByteArrayView payload) {
    // The parser rejects malformed UTF-8 as well as malformed JSON.
    const Json identity = parseJson(std::string_view(payload.data(), std::size_t(payload.size())));
    if (!identity.is_object()) {
        throw FormatError(QStringLiteral("identity payload is not a JSON object"));
    }
    const auto version = identity.find("v");
    // Presence, type and value are tested in that order, so a missing "v" is not dereferenced.
    // Only the JSON integer 1 passes: 1.0 and "1" are refused.
    if (version == identity.end() || !version->is_number_integer() ||
        version->get<std::int64_t>() != kProtocolVersion) {
        const Json value = version == identity.end() ? Json() : *version;
        const std::string text = value.is_string() ? value.get<std::string>() : dumpJson(value);
        throw NoiseException(QStringLiteral("protocol version mismatch: ") + fromStd(text));
    }
    const auto id = identity.find("id");
    const auto name = identity.find("nm");
    // The ID must not be empty, but an empty display name is accepted.
    if (id == identity.end() || !id->is_string() || id->get_ref<const std::string&>().empty() ||
        name == identity.end() || !name->is_string()) {
        throw NoiseException(QStringLiteral("bad identity payload"));
    }
    return {fromStd(id->get<std::string>()), fromStd(name->get<std::string>())};
}

void SyncSession::_start() {
    // Frames held since the handshake arrive inside this call, before the subscription is stored;
    // _onFrame only queues them. The callbacks capture this, so the subscription is declared after
    // the channel and is destroyed before it.
    _frameSubscription = _channel->frames().listen([this](const QByteArray& frame) { _onFrame(frame); },
                                                   [this] {
                                                       _framesEnded = true;
                                                       _scheduleReceive();
                                                   });
}

void SyncSession::_onFrame(const QByteArray& frame) {
    if (_closed) {
        return;
    }
    _received.push_back(frame);
    _scheduleReceive();
}

void SyncSession::_scheduleReceive() {
    if (!_receiveScheduled) {
        _receiveScheduled = true;
        QMetaObject::invokeMethod(this, &SyncSession::_runReceiveChain, Qt::QueuedConnection);
    }
}

// Only the first connection to messageReceived opens the gate. The run is queued, so the owner can
// connect the other signals in the same turn before the first frame is handled.
void SyncSession::connectNotify(const QMetaMethod& signal) {
    if (signal == QMetaMethod::fromSignal(&SyncSession::messageReceived) && !_listenedTo) {
        _listenedTo = true;
        _scheduleReceive();
    }
}

void SyncSession::_runReceiveChain() {
    // Cleared before the work, so that a frame or stream end arriving while a slot runs can
    // schedule another run.
    _receiveScheduled = false;
    if (!_listenedTo && !_closed) {
        return; // connectNotify starts the chain
    }
    QPointer<SyncSession> self(this);
    // A listener may close or delete the session from its slot; check after every signal.
    while (self && !_closed && !_received.empty()) {
        // The frame leaves the queue before it is handled, because a slot may call close(), which
        // clears the queue.
        const QByteArray frame = std::move(_received.front());
        _received.pop_front();
        _handleFrame(frame);
    }
    // The end is reported after the loop, so frames that came before a lost connection are still
    // delivered first.
    if (self && _framesEnded) {
        _endMessages();
    }
}

ProtocolMessagePtr SyncSession::decodeFrame(NoiseTransport& transport, QByteArrayView frame) {
    const QByteArray plaintext = transport.decryptFrame(frame);
    return ProtocolMessage::decodeText(
        std::string_view(plaintext.constData(), std::size_t(plaintext.size())));
}

void SyncSession::_handleFrame(const QByteArray& frame) {
    ProtocolMessagePtr message;
    // The try covers decoding alone, so an exception from a messageReceived slot is not reported
    // as a frame error. A failed frame ends here and the chain goes on with the next.
    try {
        message = decodeFrame(_transport, frame);
    } catch (const std::exception& e) {
        emit messageError(QString::fromUtf8(e.what()));
        return;
    }
    emit messageReceived(message);
}

QCoro::Task<> SyncSession::send(ProtocolMessagePtr message) {
    // QCoro tasks start eagerly, so the frame is handed over during the call even if nobody awaits
    // the task; an exception is kept in the task.
    _doSend(*message);
    co_return;
}

void SyncSession::_doSend(const ProtocolMessage& message) {
    if (_closed) {
        throw Error(QStringLiteral("session closed"));
    }
    // Encoding comes before encryption, so a message that fails to encode uses up no nonce.
    const std::string text = message.encode();
    _channel->sendFrame(_transport.encryptFrame(QByteArrayView(text.data(), qsizetype(text.size()))));
}

QCoro::Task<> SyncSession::close() {
    if (_closed) {
        co_return;
    }
    // Set before the wait below, so sends fail from here on and a second close() returns at once,
    // without waiting for the first. Frames not yet handled are dropped.
    _closed = true;
    _frameSubscription.reset();
    _received.clear();
    QPointer<SyncSession> self(this);
    co_await _channel->close();
    // The session may have been deleted while the channel was closing.
    if (self) {
        self->_endMessages();
    }
}

void SyncSession::_endMessages() {
    if (!_messagesEnded) {
        // Both close() and the receive chain end up here. The flag is set before the signal, so a
        // slot that calls close() does not cause a second one.
        _messagesEnded = true;
        emit messagesEnded();
    }
}

} // namespace brindle
