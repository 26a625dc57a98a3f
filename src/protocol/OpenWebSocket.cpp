/*
 * Opens a WebSocket as a coroutine: it starts the connection, waits until the socket is either
 * connected or unconnected again, and turns a failure, a timeout or a deleted socket into an
 * Error.
 */
#include "protocol/OpenWebSocket.h"

#include "core/Errors.h"
#include "protocol/ConditionWait.h"

#include <QPointer>
#include <QSslConfiguration>

namespace brindle {

QCoro::Task<> openWebSocket(QWebSocket* socket, QUrl url, QWebSocketHandshakeOptions handshake,
                            QList<QSslCertificate> extraAuthorities, Clock& clock, Millis timeout) {
    if (!extraAuthorities.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(extraAuthorities);
        socket->setSslConfiguration(tls);
    }
    QPointer<QWebSocket> alive(socket);
    // Opening comes before the wait is built, because a socket not yet opened is unconnected and
    // would already meet the condition below.
    socket->open(url, handshake);
    ConditionWait settled(
        socket, &QWebSocket::stateChanged,
        [alive] {
            const auto state = alive ? alive->state() : QAbstractSocket::UnconnectedState;
            return state == QAbstractSocket::ConnectedState || state == QAbstractSocket::UnconnectedState;
        },
        clock, timeout);
    const bool done = co_await settled;
    // Tested before the timeout, since the branches below dereference the socket.
    if (!alive) {
        throw Error(QStringLiteral("connection given up"));
    }
    if (!done) {
        alive->abort();
        throw Error(QStringLiteral("connection timed out"));
    }
    if (alive->state() != QAbstractSocket::ConnectedState) {
        throw Error(alive->errorString());
    }
}

} // namespace brindle
