/*
 * Gives relay tests a real WebSocket client whose incoming messages pile up in plain containers.
 * Handlers fill those containers while a wait spins the event loop, and the tests then look
 * through what has arrived. Nothing is removed, so waits and lookups cover the whole life of the
 * connection.
 */
#include "RelayClients.h"

#include "protocol/OpenWebSocket.h"
#include "support/Await.h"

namespace brindle::test {

RelayServerOptions loopbackRelay(VirtualClock& clock) {
    RelayServerOptions options;
    options.clock = &clock;
    options.address = QHostAddress::LocalHost;
    options.port = 0;
    return options;
}

// The handlers capture `this`, so the object must stay where it was built. They are connected
// before the socket opens, so that no early message is missed.
RelayPeerSocket::RelayPeerSocket(quint16 port, VirtualClock& clock) : socket(std::make_unique<QWebSocket>()) {
    QObject::connect(socket.get(), &QWebSocket::textMessageReceived, socket.get(),
                     [this](const QString& text) { texts.push_back(parseJson(text.toStdString())); });
    QObject::connect(socket.get(), &QWebSocket::binaryMessageReceived, socket.get(),
                     [this](const QByteArray& bytes) { binaries.append(bytes); });
    QObject::connect(socket.get(), &QWebSocket::pong, socket.get(), [this] { ++pongs; });
    await(openWebSocket(socket.get(), QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(port)), {}, {}, clock,
                        Millis(8000)));
}

void RelayPeerSocket::send(const Json& message) {
    socket->sendTextMessage(fromStd(dumpJson(message)));
}

std::vector<Json> RelayPeerSocket::of(const std::string& t) const {
    std::vector<Json> matching;
    std::copy_if(texts.begin(), texts.end(), std::back_inserter(matching),
                 [&](const Json& message) { return message["t"] == t; });
    return matching;
}

// Counts from the start of the connection, not from this call: after one match has come, waiting
// for another takes a `count` of 2.
bool RelayPeerSocket::waitFor(const std::string& t, int count) {
    return spinUntil([&] { return int(of(t).size()) >= count; });
}

bool RelayPeerSocket::sync() {
    // Comparing with the count before the ping keeps the pong of an earlier sync from ending this
    // one.
    const int before = pongs;
    socket->ping();
    return spinUntil([&] { return pongs > before; });
}

bool RelayPeerSocket::waitClosed() {
    return spinUntil([&] { return socket->state() == QAbstractSocket::UnconnectedState; });
}

} // namespace brindle::test
