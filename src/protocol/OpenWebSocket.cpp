#include "protocol/OpenWebSocket.h"

#include "core/Errors.h"
#include "protocol/ConditionWait.h"

#include <QSslConfiguration>

namespace brindle {

QCoro::Task<std::unique_ptr<QWebSocket>> openWebSocket(QUrl url, QWebSocketHandshakeOptions handshake,
                                                       QList<QSslCertificate> extraAuthorities, Clock& clock,
                                                       Millis timeout) {
    auto socket = std::make_unique<QWebSocket>();
    if (!extraAuthorities.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(extraAuthorities);
        socket->setSslConfiguration(tls);
    }
    QWebSocket* raw = socket.get();
    raw->open(url, handshake);
    ConditionWait settled(
        raw, &QWebSocket::stateChanged,
        [raw] {
            const auto state = raw->state();
            return state == QAbstractSocket::ConnectedState || state == QAbstractSocket::UnconnectedState;
        },
        clock, timeout);
    if (!co_await settled) {
        socket->abort();
        throw Error(QStringLiteral("connection timed out"));
    }
    if (socket->state() != QAbstractSocket::ConnectedState) {
        throw Error(socket->errorString());
    }
    co_return socket;
}

} // namespace brindle
