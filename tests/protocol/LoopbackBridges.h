#pragma once

#include "protocol/WsBridge.h"

#include <QWebSocketServer>

namespace brindle::test {

// A WebSocket server on 127.0.0.1 (port chosen by the system) speaking the sync subprotocol, and
// connected pairs of bridges over it.
class LoopbackBridges {
public:
    LoopbackBridges();
    quint16 port() const { return _server.serverPort(); }

    struct Pair {
        std::unique_ptr<WsBridge> client;
        std::unique_ptr<WsBridge> server;
    };
    // Dials the server and wraps both ends; fails the test when that does not work.
    Pair connect(WsBridgeOptions clientOptions = {}, WsBridgeOptions serverOptions = {});

private:
    QWebSocketServer _server;
};

} // namespace brindle::test
