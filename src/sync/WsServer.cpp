/*
 * Accepts TCP connections, peeks at each request head, and either hands the socket to Qt's
 * WebSocket upgrader or answers 404. A socket stays in _pending, with a running timeout, until its
 * head is complete or it is dropped, and _forget is the one place that takes it out. Finished
 * WebSockets are wrapped in a WsBridge and given to the handler from the constructor.
 */
#include "sync/WsServer.h"

#include "core/Errors.h"
#include "core/Log.h"

#include <QPointer>
#include <QTcpSocket>
#include <QWebSocket>

namespace brindle {
namespace {

QString addressText(const QHostAddress& peer) {
    bool mapped = false;
    const quint32 v4 = peer.toIPv4Address(&mapped);
    const QString text = mapped ? QHostAddress(v4).toString() : peer.toString();
    return text.isEmpty() ? QStringLiteral("?") : text;
}

// Whether a complete request head asks for a WebSocket upgrade.
bool isUpgradeRequest(const QByteArray& head) {
    const QList<QByteArray> lines = head.split('\n');
    if (lines.isEmpty() || !lines.first().startsWith("GET ")) {
        return false;
    }
    for (const QByteArray& line : lines) {
        // "Upgrade: WebSocket" splits into "upgrade" and " websocket". A carriage return left at
        // the end by the split does not disturb the search.
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == "upgrade" &&
            line.mid(colon + 1).toLower().contains("websocket")) {
            return true;
        }
    }
    return false;
}

} // namespace

WsServer::WsServer(ConnectionHandler onConnection, WsServerOptions options, QObject* parent)
    : QObject(parent), _onConnection(std::move(onConnection)), _options(options),
      _upgrader(QStringLiteral("Brindle"), QWebSocketServer::NonSecureMode) {
    // Only _tcp listens; the upgrader gets its sockets from _onRequestData and reports them back
    // through its own signal.
    connect(&_tcp, &QTcpServer::newConnection, this, &WsServer::_onTcpConnection);
    connect(&_upgrader, &QWebSocketServer::newConnection, this, &WsServer::_onUpgraded);
}

WsServer::~WsServer() {
    stop();
}

void WsServer::start() {
    if (_tcp.isListening()) {
        return;
    }
    if (!_tcp.listen(_options.address, _options.port)) {
        throw Error(QStringLiteral("cannot listen on %1:%2: %3")
                        .arg(_options.address.toString())
                        .arg(_options.port)
                        .arg(_tcp.errorString()));
    }
}

void WsServer::stop() {
    _tcp.close();
    // A copy, because _forget erases from _pending during the loop. Sockets already upgraded are
    // not in the map and stay open.
    const auto pending = _pending;
    for (const auto& [socket, timer] : pending) {
        _forget(socket);
        socket->abort();
        socket->deleteLater();
    }
}

void WsServer::_onTcpConnection() {
    while (QTcpSocket* socket = _tcp.nextPendingConnection()) {
        // At the default limit of 64, a connection that finds 64 others waiting is refused.
        if (int(_pending.size()) >= _options.maxPendingRequests) {
            logLine(QStringLiteral("too many pending requests, refusing ") +
                    addressText(socket->peerAddress()));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Control messages and handshake frames are small: send each at once, not after an ACK.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // The callback holds a bare socket pointer, so the timer must be cancelled, as _forget
        // does, before the socket is deleted.
        _pending[socket] = _options.clock->schedule(_options.requestTimeout, [this, socket] {
            // Zero marks the timer as already fired, so that _forget does not cancel it.
            _pending[socket] = 0;
            _drop(socket, QStringLiteral("request timeout from "));
        });
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { _onRequestData(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            if (_pending.contains(socket)) {
                _forget(socket);
                socket->deleteLater();
            }
        });
        // Data may have come before readyRead was connected, and no signal would follow for it.
        _onRequestData(socket);
    }
}

void WsServer::_onRequestData(QTcpSocket* socket) {
    if (!_pending.contains(socket)) {
        return;
    }
    // Peek, so that the upgrade reads the request itself.
    const QByteArray seen = socket->peek(_options.maxRequestBytes + 1);
    const qsizetype end = seen.indexOf("\r\n\r\n");
    if (end < 0) {
        // The peek asks for one byte more than allowed: 8192 bytes without an end may still be
        // completed, 8193 may not.
        if (seen.size() > _options.maxRequestBytes) {
            _drop(socket, QStringLiteral("request too large from "));
        }
        return;
    }
    // Ends the timeout and our handlers first, so that the socket's next owner is alone with it.
    _forget(socket);
    if (isUpgradeRequest(seen.left(end))) {
        _upgrader.handleConnection(socket);
        if (socket->bytesAvailable() > 0) {
            emit socket->readyRead(); // the request arrived before the upgrader listened
        }
        return;
    }
    socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    // _forget removed the handler that deletes the socket, so this one takes its place. It is
    // connected before the disconnect, which may finish at once.
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    socket->disconnectFromHost();
    // A client that never reads the answer is not kept waiting on.
    _options.clock->schedule(_options.requestTimeout, [socket = QPointer<QTcpSocket>(socket)] {
        // This timer is not cancelled, so the socket may already be deleted when it fires.
        if (socket) {
            socket->abort();
        }
    });
}

void WsServer::_drop(QTcpSocket* socket, const QString& reason) {
    logLine(reason + addressText(socket->peerAddress()));
    // Comes before abort, whose disconnected signal would otherwise run our handler for the same
    // socket.
    _forget(socket);
    socket->abort();
    socket->deleteLater();
}

void WsServer::_forget(QTcpSocket* socket) {
    const auto it = _pending.find(socket);
    if (it == _pending.end()) {
        return;
    }
    if (it->second != 0) {
        _options.clock->cancel(it->second);
    }
    _pending.erase(it);
    disconnect(socket, nullptr, this, nullptr);
}

void WsServer::_onUpgraded() {
    while (QWebSocket* socket = _upgrader.nextPendingConnection()) {
        const QString address = addressText(socket->peerAddress());
        _onConnection(std::make_unique<WsBridge>(socket, _options.bridge), address);
    }
}

} // namespace brindle
