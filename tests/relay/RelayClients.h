#pragma once

#include "core/Json.h"
#include "relay/RelayServer.h"
#include "support/VirtualClock.h"

#include <QWebSocket>
#include <memory>
#include <vector>

namespace brindle::test {

// Options for a relay on 127.0.0.1, at a port of the system's choice, on `clock`.
RelayServerOptions loopbackRelay(VirtualClock& clock);

// One WebSocket to the relay, as a device would open it, recording what it is told.
struct RelayPeerSocket {
    RelayPeerSocket(quint16 port, VirtualClock& clock);

    void send(const Json& message);
    // Waits until `count` text messages of type `t` have arrived.
    bool waitFor(const std::string& t, int count = 1);
    std::vector<Json> of(const std::string& t) const;
    // Waits until everything the relay sent before now has arrived (a ping's answer follows it).
    bool sync();
    bool waitClosed();

    std::unique_ptr<QWebSocket> socket;
    std::vector<Json> texts;
    QList<QByteArray> binaries;
    int pongs = 0;
};

} // namespace brindle::test
