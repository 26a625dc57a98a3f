/*
 * Splits one WebSocket into JSON control objects, given out by a signal, and binary frames, put
 * into a shared broadcaster. Socket errors, disconnects, broken bounds and close() all end in
 * _close(), which ends the frame stream and emits closed() a single time. After that, sending
 * throws and incoming messages are dropped.
 */
#include "protocol/WsBridge.h"

#include "core/Errors.h"
#include "protocol/ConditionWait.h"

namespace brindle {

WsBridge::WsBridge(QWebSocket* socket, WsBridgeOptions options, QObject* parent)
    : QObject(parent), _socket(socket), _options(options),
      _frames(std::make_shared<ReplayBroadcaster<QByteArray>>()) {
    socket->setParent(this);
    socket->setMaxAllowedIncomingMessageSize(_options.maxMessageBytes);
    socket->setMaxAllowedIncomingFrameSize(_options.maxMessageBytes);
    connect(socket, &QWebSocket::textMessageReceived, this, &WsBridge::_onText);
    connect(socket, &QWebSocket::binaryMessageReceived, this, &WsBridge::_onBinary);
    connect(socket, &QWebSocket::disconnected, this, [this] {
        // Qt closes with this code when an incoming message or frame is larger than allowed.
        if (_socket && _socket->closeCode() == QWebSocketProtocol::CloseCodeTooMuchData && !_closed) {
            emit limitBroken(QStringLiteral("message too large"));
        }
        _close();
    });
    // An error ends the connection for good: an oversized message must not leave it half open.
    connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this] {
        if (_socket && _socket->state() != QAbstractSocket::UnconnectedState) {
            _socket->abort();
        }
        _close();
    });
    // A socket that is not connected closes the bridge right here, before a caller can connect to
    // closed(), so an owner must also check isClosed() after construction.
    if (socket->state() != QAbstractSocket::ConnectedState) {
        _close();
    }
}

WsBridge::~WsBridge() {
    // The broadcaster is shared and may live on in a frame channel, so its stream is ended here;
    // closed() is not emitted on this path.
    _frames->close();
}

void WsBridge::sendControl(const Json& object) {
    if (_closed || !_socket) {
        throw Error(QStringLiteral("connection closed"));
    }
    _socket->sendTextMessage(QString::fromStdString(dumpJson(object)));
}

void WsBridge::sendFrame(const QByteArray& frame) {
    if (_closed || !_socket) {
        throw Error(QStringLiteral("connection closed"));
    }
    _socket->sendBinaryMessage(frame);
}

QCoro::Task<> WsBridge::close() {
    // The bridge or the socket may be deleted while this coroutine is suspended, so after the wait
    // it uses only these guarded pointers and no members.
    QPointer<WsBridge> self(this);
    QPointer<QWebSocket> socket = _socket;
    if (socket && socket->state() != QAbstractSocket::UnconnectedState) {
        socket->close();
        ConditionWait disconnected(
            socket.data(), &QWebSocket::stateChanged,
            [socket] { return !socket || socket->state() == QAbstractSocket::UnconnectedState; },
            *_options.clock, _options.closeWait);
        co_await disconnected;
        if (socket && socket->state() != QAbstractSocket::UnconnectedState) {
            socket->abort();
        }
    }
    if (self) {
        self->_close();
    }
}

void WsBridge::_onText(const QString& text) {
    if (_closed) {
        return;
    }
    Json object;
    try {
        object = parseJson(text.toStdString());
    } catch (const FormatError&) {
        return; // not JSON: not a control message
    }
    if (object.is_object()) {
        emit controlReceived(object);
    }
}

void WsBridge::setLimits(quint64 maxMessageBytes, std::size_t maxHeldFrames, qint64 maxHeldBytes) {
    _options.maxMessageBytes = maxMessageBytes;
    _options.maxHeldFrames = maxHeldFrames;
    _options.maxHeldBytes = maxHeldBytes;
    // Frames already held are not counted again here; lower bounds on them take effect when the
    // next binary frame arrives.
    if (_socket) {
        _socket->setMaxAllowedIncomingMessageSize(maxMessageBytes);
        _socket->setMaxAllowedIncomingFrameSize(maxMessageBytes);
    }
}

void WsBridge::_onBinary(const QByteArray& bytes) {
    if (_closed) {
        return;
    }
    _frames->add(bytes);
    qint64 heldBytes = 0;
    for (const QByteArray& frame : _frames->held()) {
        heldBytes += frame.size();
    }
    // Reaching a bound is allowed, passing it is not: with maxHeldFrames at 8, the ninth held
    // frame drops the connection.
    if (_frames->heldCount() > _options.maxHeldFrames || heldBytes > _options.maxHeldBytes) {
        emit limitBroken(QStringLiteral("too many held frames"));
        if (_socket) {
            _socket->abort();
        }
        _close();
    }
}

void WsBridge::_close() {
    if (_closed) {
        return;
    }
    // Set before anything is told of the end, so that a listener that leads back here finds the
    // work done.
    _closed = true;
    _frames->close();
    emit closed();
}

} // namespace brindle
