#pragma once

#include "core/Clock.h"
#include "protocol/FrameChannel.h"
#include "protocol/NoiseKeyPair.h"
#include "protocol/NoiseTransport.h"
#include "protocol/ProtocolMessage.h"

#include <QObject>
#include <deque>
#include <memory>

namespace brindle {

// An encrypted, authenticated and ordered channel of protocol messages to one peer, set up by a
// Noise IK handshake whose payloads carry each side's device ID and display name.
//
// Received messages, and errors of frames that fail to decrypt or decode, are signals. Until the
// owner first connects to messageReceived they wait, so nothing is lost between the handshake and
// the owner's set-up; after that, nobody listening means they are dropped. The session stays open
// after an error event: the owner decides. Delete it with deleteLater() when it is deleted from one of its
// own signals.
class SyncSession : public QObject {
    Q_OBJECT
public:
    static constexpr Millis kInitiatorHandshakeWait{60'000};
    static constexpr Millis kResponderHandshakeWait{15'000};
    static constexpr std::int64_t kProtocolVersion = 1;

    // Runs the handshake as initiator. `clock` must outlive the handshake. Throws NoiseException
    // ("handshake timeout", "connection closed", the handshake's own texts, and those of the peer's
    // identity) or the channel's send error; the caller then closes the connection.
    static QCoro::Task<std::unique_ptr<SyncSession>>
    connect(std::unique_ptr<FrameChannel> channel, QString localId, QString localName,
            NoiseKeyPair localStatic, QByteArray remoteStatic, Clock& clock = SystemClock::instance());
    // Runs the handshake as responder. The peer's static key is learnt, not checked: comparing it
    // with what the peer announced is the caller's job.
    static QCoro::Task<std::unique_ptr<SyncSession>> accept(std::unique_ptr<FrameChannel> channel,
                                                            QString localId, QString localName,
                                                            NoiseKeyPair localStatic,
                                                            Clock& clock = SystemClock::instance());

    ~SyncSession() override;

    const QString& peerId() const { return _peerId; }
    const QString& peerName() const { return _peerName; }
    // The peer's static public key, authenticated by the handshake.
    const QByteArray& remoteStatic() const { return _transport.remoteStatic(); }
    bool isClosed() const { return _closed; }

    // Encrypts and hands over one frame. Each call completes before it returns, so frames leave
    // in call order, which is also nonce order. The task fails with Error "session closed" after
    // close(), or with the encoding or channel error of this message only.
    QCoro::Task<> send(ProtocolMessagePtr message);
    // Closes the session and its connection; safe to call more than once.
    QCoro::Task<> close();

    // The identity payload of either handshake message.
    static QByteArray identityPayload(const QString& deviceId, const QString& displayName);
    // Returns (peerId, peerName); throws FormatError for bytes that are no JSON object, and
    // NoiseException for another protocol version or a malformed identity.
    static std::pair<QString, QString> parseIdentity(QByteArrayView payload);
    // One received frame as a message: decrypted, then decoded. Throws NoiseException for a frame
    // that fails to decrypt and FormatError for one whose text is no message.
    static ProtocolMessagePtr decodeFrame(NoiseTransport& transport, QByteArrayView frame);

signals:
    void messageReceived(const brindle::ProtocolMessagePtr& message);
    void messageError(const QString& error);
    // The message stream has ended: the connection went away or the session was closed.
    void messagesEnded();

protected:
    void connectNotify(const QMetaMethod& signal) override;

private:
    SyncSession(std::unique_ptr<FrameChannel> channel, NoiseTransport transport, QString peerId,
                QString peerName);

    void _start();
    void _onFrame(const QByteArray& frame);
    void _scheduleReceive();
    void _runReceiveChain();
    void _handleFrame(const QByteArray& frame);
    void _doSend(const ProtocolMessage& message);
    void _endMessages();

    std::unique_ptr<FrameChannel> _channel;
    NoiseTransport _transport;
    QString _peerId;
    QString _peerName;
    std::unique_ptr<ReplayBroadcaster<QByteArray>::Subscription> _frameSubscription;
    bool _closed = false;
    // The receive chain: frames wait here and are handled one by one from the event loop,
    // never inside the socket's own signal.
    std::deque<QByteArray> _received;
    bool _receiveScheduled = false;
    bool _framesEnded = false;
    bool _messagesEnded = false;
    bool _listenedTo = false;
};

} // namespace brindle
