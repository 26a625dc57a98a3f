#pragma once

#include "protocol/WsBridge.h"

namespace brindle {

// The WebSocket subprotocol both ends of a sync connection speak.
inline const QString kSyncSubprotocol = QStringLiteral("kestrel");
// How long an outgoing connection may take to open.
constexpr Millis kDialTimeout{8000};

// Opens ws://host:port offering the sync subprotocol and wraps the open socket in a new bridge.
// Throws Error when the connection fails or is not open within `timeout`.
QCoro::Task<std::unique_ptr<WsBridge>> dialBridge(QString host, quint16 port, WsBridgeOptions options = {},
                                                  Millis timeout = kDialTimeout);

} // namespace brindle
