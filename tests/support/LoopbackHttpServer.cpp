/*
 * Answers HTTP requests from the test's own event loop, which has to run for connections to be
 * accepted and served. `answer` builds the complete reply in advance, and `_serve` sends it once a
 * request's head has arrived.
 */
#include "support/LoopbackHttpServer.h"

#include <QTcpSocket>
#include <gtest/gtest.h>

namespace brindle::test {

LoopbackHttpServer::LoopbackHttpServer() {
    if (!_server.listen(QHostAddress::LocalHost, 0)) {
        ADD_FAILURE() << "cannot listen on loopback: " << _server.errorString().toStdString();
    }
    QObject::connect(&_server, &QTcpServer::newConnection, &_server, [this] {
        while (QTcpSocket* socket = _server.nextPendingConnection()) {
            socket->setParent(&_server);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { _serve(socket); });
        }
    });
}

QUrl LoopbackHttpServer::origin() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(_server.serverPort()));
}

void LoopbackHttpServer::answer(int status, const QByteArray& body, const QByteArray& contentType) {
    _response = "HTTP/1.1 " + QByteArray::number(status) + " Status\r\nContent-Type: " + contentType +
                "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" +
                body;
}

void LoopbackHttpServer::_serve(QTcpSocket* socket) {
    // A GET has no body: the request is complete at its blank line.
    const QByteArray received = socket->property("received").toByteArray() + socket->readAll();
    // A request may come in pieces, so the bytes so far stay with the socket between signals. The
    // "served" mark below keeps later data from being recorded as another request.
    socket->setProperty("received", received);
    if (!received.contains("\r\n\r\n") || socket->property("served").toBool()) {
        return;
    }
    socket->setProperty("served", true);
    _requests << received.left(received.indexOf("\r\n"));
    // With no response set the connection stays open and the client keeps waiting; a later
    // `answer` does not reach a request already marked as served.
    if (_response) {
        socket->write(*_response);
        socket->disconnectFromHost();
    }
}

} // namespace brindle::test
