/*
 * Builds loopback URLs and options for the relay tests, and runs an in-process WebSocket server
 * that stands in for a relay. Each accepted socket becomes a link that keeps its parsed messages
 * in order of arrival. A link is found by its first message, so a test can tell signalling from
 * dial or accept connections.
 */
#include "RelayFixture.h"

#include "support/Await.h"

namespace brindle::test {

QUrl loopbackRelayUrl(quint16 port, bool secure) {
    return QUrl(QStringLiteral("%1://127.0.0.1:%2")
                    .arg(secure ? QStringLiteral("wss") : QStringLiteral("ws"))
                    .arg(port));
}

RelayClientOptions relayOptions(VirtualClock& clock, QUrl url) {
    RelayClientOptions options;
    // Only the address is kept, so the clock must outlive whatever uses these options.
    options.clock = &clock;
    options.url = std::move(url);
    return options;
}

RelayServerOptions relayServerOptions(VirtualClock& clock, quint16 port) {
    RelayServerOptions options;
    options.clock = &clock;
    options.address = QHostAddress::LocalHost;
    options.port = port;
    return options;
}

ScriptedRelay::ScriptedRelay() : _server(QStringLiteral("scripted relay"), QWebSocketServer::NonSecureMode) {
    _server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&_server, &QWebSocketServer::newConnection, &_server, [this] {
        while (QWebSocket* socket = _server.nextPendingConnection()) {
            auto link = std::make_unique<Link>();
            link->socket.reset(socket);
            // The link lives on the heap, so this pointer stays valid when its owner moves into
            // the vector and the vector grows.
            Link* raw = link.get();
            QObject::connect(socket, &QWebSocket::textMessageReceived, socket,
                             [this, raw](const QString& text) {
                                 const Json message = parseJson(text.toStdString());
                                 raw->received.push_back(message);
                                 // Looked up per message, so a test may set or replace the handler
                                 // after connections exist.
                                 if (onMessage) {
                                     onMessage(*raw, message);
                                 }
                             });
            links.push_back(std::move(link));
        }
    });
}

int ScriptedRelay::linksSaying(const std::string& t) const {
    return int(std::count_if(links.begin(), links.end(), [&](const auto& link) {
        return !link->received.empty() && link->received.front()["t"] == t;
    }));
}

ScriptedRelay::Link* ScriptedRelay::waitForLink(const std::string& t, int index) {
    Link* found = nullptr;
    spinUntil([&] {
        int seen = 0;
        for (const auto& link : links) {
            // The count rises only on a type match: with index 1, the first match compares 0 and
            // the second returns. Each poll recounts from zero.
            if (!link->received.empty() && link->received.front()["t"] == t && seen++ == index) {
                found = link.get();
                return true;
            }
        }
        return false;
    });
    // Still null if the wait ended without a match.
    return found;
}

void ScriptedRelay::refuseDials() {
    // Replaces any handler set before; other message types get no answer.
    onMessage = [](Link& link, const Json& message) {
        if (message["t"] == "relay-dial") {
            link.send(Json{{"t", "relay-dial-fail"}, {"reason", "peer offline"}});
        }
    };
}

} // namespace brindle::test
