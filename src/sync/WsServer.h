#pragma once

#include "core/Clock.h"
#include "protocol/WsBridge.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QWebSocketServer>
#include <functional>
#include <memory>
#include <unordered_map>

class QTcpSocket;

namespace brindle {

struct WsServerOptions {
    static constexpr quint16 kDefaultPort = 49200;
    // An upgrade request is a request line and a dozen short headers, well under 2 KiB from any
    // client we know; 8 KiB leaves room for long cookies or proxies and still bounds what a
    // stranger makes us hold before it has said anything useful.
    static constexpr qint64 kMaxRequestBytes = 8 * 1024;
    // Requests being read at one time; more are refused at once. Enough for every device of a
    // large household dialling at the same moment; at most 512 KiB of request heads.
    static constexpr int kMaxPendingRequests = 64;
    static constexpr Millis kRequestTimeout{10'000};

    QHostAddress address = QHostAddress::AnyIPv4;
    quint16 port = kDefaultPort;
    Clock* clock = &SystemClock::instance();
    qint64 maxRequestBytes = kMaxRequestBytes;
    int maxPendingRequests = kMaxPendingRequests;
    Millis requestTimeout = kRequestTimeout;
    // Given to the bridge of every accepted WebSocket.
    WsBridgeOptions bridge;
};

// The LAN listener: an HTTP server that upgrades WebSocket requests on any path (selecting no
// subprotocol) and answers every other request with 404. Until a request is complete it is
// bounded in size, time and number.
class WsServer : public QObject {
    Q_OBJECT
public:
    // Receives every accepted WebSocket with the peer's IP address ("?" when unknown).
    using ConnectionHandler = std::function<void(std::unique_ptr<WsBridge> bridge, const QString& address)>;

    WsServer(ConnectionHandler onConnection, WsServerOptions options = {}, QObject* parent = nullptr);
    ~WsServer() override;

    // Binds and serves, unless already running. Throws Error when the port cannot be bound.
    void start();
    // Closes the listener and drops requests still being read.
    void stop();
    bool isRunning() const { return _tcp.isListening(); }
    // The bound port (the chosen one when the options asked for port 0).
    quint16 port() const { return _tcp.serverPort(); }
    int pendingRequests() const { return int(_pending.size()); }

private:
    void _onTcpConnection();
    void _onRequestData(QTcpSocket* socket);
    void _drop(QTcpSocket* socket, const QString& reason);
    void _forget(QTcpSocket* socket);
    void _onUpgraded();

    ConnectionHandler _onConnection;
    WsServerOptions _options;
    QTcpServer _tcp;
    QWebSocketServer _upgrader;
    // Sockets whose request is still being read, with their timeout.
    std::unordered_map<QTcpSocket*, Clock::TimerId> _pending;
};

} // namespace brindle
