/*
 * Opens a client WebSocket within a time limit and wraps it in a bridge.
 */
#include "protocol/DialBridge.h"

#include "protocol/OpenWebSocket.h"

namespace brindle {

QCoro::Task<std::unique_ptr<WsBridge>> dialBridge(QString host, quint16 port, WsBridgeOptions options,
                                                  Millis timeout) {
    QWebSocketHandshakeOptions handshake;
    handshake.setSubprotocols({kSyncSubprotocol});
    QUrl url;
    url.setScheme(QStringLiteral("ws"));
    url.setHost(host);
    url.setPort(port);
    auto socket = std::make_unique<QWebSocket>();
    auto opening = openWebSocket(socket.get(), url, handshake, {}, *options.clock, timeout);
    co_await opening;
    // If the wait above throws, the unique_ptr still destroys the socket; after release() this
    // function no longer owns it.
    co_return std::make_unique<WsBridge>(socket.release(), options);
}

} // namespace brindle
