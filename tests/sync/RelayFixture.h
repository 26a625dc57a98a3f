#pragma once

#include "core/Json.h"
#include "relay/RelayServer.h"
#include "support/VirtualClock.h"
#include "sync/RelayClient.h"

#include <QWebSocket>
#include <QWebSocketServer>
#include <functional>
#include <memory>
#include <vector>

namespace brindle::test {

// ws://127.0.0.1:<port>.
QUrl loopbackRelayUrl(quint16 port, bool secure = false);

// Relay client options for `url` on the test's clock.
RelayClientOptions relayOptions(VirtualClock& clock, QUrl url);

// Options for a relay server on 127.0.0.1 (`port` 0: of the system's choice) on `clock`.
RelayServerOptions relayServerOptions(VirtualClock& clock, quint16 port = 0);

// A relay that the test scripts message by message: it records every connection and what it
// said, and answers only what `onMessage` tells it to.
class ScriptedRelay {
public:
    struct Link {
        std::unique_ptr<QWebSocket> socket;
        std::vector<Json> received;
        void send(const Json& message) { socket->sendTextMessage(fromStd(dumpJson(message))); }
    };

    ScriptedRelay();
    QUrl url() const { return loopbackRelayUrl(_server.serverPort()); }
    // The `index`-th connection whose first message had type `t`, once it has come.
    Link* waitForLink(const std::string& t, int index = 0);
    int linksSaying(const std::string& t) const;

    // Answers every dial with "relay-dial-fail", as a relay does when the peer is offline.
    void refuseDials();

    // Called for every message after it is recorded.
    std::function<void(Link& link, const Json& message)> onMessage;
    std::vector<std::unique_ptr<Link>> links;

private:
    QWebSocketServer _server;
};

} // namespace brindle::test
