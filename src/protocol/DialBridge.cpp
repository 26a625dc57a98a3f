#include "protocol/DialBridge.h"

#include "core/Errors.h"
#include "protocol/ConditionWait.h"

#include <QWebSocketHandshakeOptions>

namespace brindle {

QCoro::Task<std::unique_ptr<WsBridge>> dialBridge(QString host, quint16 port, WsBridgeOptions options,
                                                  Millis timeout) {
    auto socket = std::make_unique<QWebSocket>();
    QWebSocketHandshakeOptions handshake;
    handshake.setSubprotocols({kSyncSubprotocol});
    QUrl url;
    url.setScheme(QStringLiteral("ws"));
    url.setHost(host);
    url.setPort(port);
    QWebSocket* raw = socket.get();
    raw->open(url, handshake);
    ConditionWait settled(
        raw, &QWebSocket::stateChanged,
        [raw] {
            const auto state = raw->state();
            return state == QAbstractSocket::ConnectedState || state == QAbstractSocket::UnconnectedState;
        },
        *options.clock, timeout);
    if (!co_await settled) {
        socket->abort();
        throw Error(QStringLiteral("connection timed out"));
    }
    if (socket->state() != QAbstractSocket::ConnectedState) {
        throw Error(socket->errorString());
    }
    co_return std::make_unique<WsBridge>(socket.release(), options);
}

} // namespace brindle
