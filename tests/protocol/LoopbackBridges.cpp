/*
 * Listens on the loopback address and turns a dialled connection into a client bridge and a server
 * bridge, reporting a failed listen or a missing connection as a test failure.
 */
#include "LoopbackBridges.h"

#include "protocol/DialBridge.h"
#include "support/Await.h"

namespace brindle::test {

LoopbackBridges::LoopbackBridges() : _server(QStringLiteral("test"), QWebSocketServer::NonSecureMode) {
    _server.setSupportedSubprotocols({kSyncSubprotocol});
    if (!_server.listen(QHostAddress::LocalHost, 0)) {
        ADD_FAILURE() << "cannot listen on 127.0.0.1";
    }
}

LoopbackBridges::Pair LoopbackBridges::connect(WsBridgeOptions clientOptions, WsBridgeOptions serverOptions) {
    Pair pair;
    pair.client = await(dialBridge(QStringLiteral("127.0.0.1"), port(), clientOptions));
    // The client may see the connection open before the server has queued its own end.
    EXPECT_TRUE(spinUntil([this] { return _server.hasPendingConnections(); }));
    pair.server = std::make_unique<WsBridge>(_server.nextPendingConnection(), serverOptions);
    return pair;
}

} // namespace brindle::test
