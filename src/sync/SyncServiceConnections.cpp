/*
 * Opens, tracks and closes links to peers and acts on the control messages that arrive over them.
 * _register wraps an accepted or dialled bridge in a shared Conn and appends it to _conns; _watch
 * then hooks up its signals, which lead to _onControl and to closing. A registered link is closed
 * by the _closeConn coroutine, which takes it out of _conns and may ask for a reconnect.
 * Coroutines that use the service after a wait hold a QPointer to it, since it can be destroyed
 * while they are suspended.
 */
#include "core/Log.h"
#include "protocol/DialBridge.h"
#include "sync/SyncService_p.h"

namespace brindle {
namespace {

QString boolText(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

// Counts incoming links that are neither synced nor closed, so those in pairing or establishing
// use up the allowance too. With a limit of 2 and two links in pairing, a third is refused; were
// one of the two still connecting, it would be closed and the newcomer registered.
void SyncService::_onConnection(std::unique_ptr<WsBridge> bridge, const QString& address) {
    const auto unauthenticated = std::count_if(_conns.begin(), _conns.end(), [](const ConnPtr& conn) {
        return conn->incoming && conn->state != PeerState::synced && conn->state != PeerState::closed;
    });
    if (unauthenticated >= _options.maxUnauthenticated) {
        // The oldest connection that has not even said hello makes room, so that a flood of
        // silent connections cannot lock paired devices out.
        const auto silent = std::find_if(_conns.begin(), _conns.end(), [](const ConnPtr& conn) {
            return conn->incoming && conn->state == PeerState::connecting;
        });
        if (silent == _conns.end()) {
            logLine(QStringLiteral("too many unauthenticated connections, refusing ") + address);
            bridge->socket()->abort();
            // The unique_ptr gives up ownership first, or it would delete the bridge on return as
            // well; Qt frees the bridge once control is back in the event loop.
            bridge.release()->deleteLater();
            return;
        }
        logLine(QStringLiteral("too many unauthenticated connections, dropping ") + (*silent)->address);
        // _closeConn marks the link closed before its first wait, so the place is free at once for
        // the next count.
        _closeLater(*silent, true, false);
    }
    const ConnPtr conn = _register(std::move(bridge), address, true);
    _watch(conn);
    _notify();
}

// Yields either the registered connection or an error text. Host and port are taken by value
// because they are used again after the wait for the dial.
QCoro::Task<std::variant<SyncService::ConnPtr, QString>>
SyncService::_createOutgoing(QString host, quint16 port, std::optional<QString> expectDeviceId) {
    QPointer<SyncService> self(this);
    WsBridgeOptions options;
    options.clock = &_clock;
    options.maxMessageBytes = _options.preAuthMessageBytes;
    options.maxHeldFrames = _options.preAuthHeldFrames;
    options.maxHeldBytes = _options.preAuthHeldBytes;
    std::unique_ptr<WsBridge> bridge;
    std::optional<QString> failure;
    try {
        auto dialing = dialBridge(host, port, options);
        bridge = co_await dialing;
    } catch (const std::exception& e) {
        failure = textForm(e);
    }
    if (!self) {
        co_return QStringLiteral("Connection closed");
    }
    const QString target = host + QLatin1Char(':') + QString::number(port);
    if (failure) {
        logLine(QStringLiteral("dial ") + target + QStringLiteral(" failed: ") + *failure);
        co_return QStringLiteral("Can't reach ") + target + QStringLiteral(" (") + errText(*failure) +
            QStringLiteral(") \u2014 check the peer is on and on the same network");
    }
    const ConnPtr conn = _register(std::move(bridge), host, false);
    // Set before the peer's hello, so _hasLiveConn already counts this link for the device and a
    // further reconnect attempt does not dial again.
    conn->peerId = expectDeviceId;
    _watch(conn);
    _notify();
    co_return conn;
}

SyncService::ConnPtr SyncService::_register(std::unique_ptr<WsBridge> bridge, const QString& address,
                                            bool incoming) {
    // The key comes from a running counter: with the counter at 7 this link is c7 and the next c8.
    // _connByKey and the pairing requests identify a link by it.
    auto conn = std::make_shared<Conn>(_clock, QStringLiteral("c") + QString::number(_connSeq++),
                                       std::move(bridge), address, incoming);
    _conns.push_back(conn);
    return conn;
}

void SyncService::_watch(const ConnPtr& conn) {
    logLine(QStringLiteral("conn open: ") + conn->address + QLatin1Char(' ') +
            (conn->incoming ? QStringLiteral("incoming") : QStringLiteral("outgoing")));
    // The slots hold the connection weakly. It owns the bridge whose signals keep these lambdas,
    // so a strong pointer here would form a cycle and keep both alive.
    const std::weak_ptr<Conn> weak = conn;
    WsBridge* bridge = conn->bridge.get();
    conn->controlSub = {
        connect(bridge, &WsBridge::controlReceived, this,
                [this, weak](const Json& message) {
                    if (const ConnPtr conn = weak.lock()) {
                        _onControl(conn, message);
                    }
                }),
        connect(bridge, &WsBridge::closed, this,
                [this, weak] {
                    if (const ConnPtr conn = weak.lock()) {
                        _closeLater(conn);
                    }
                }),
        connect(bridge, &WsBridge::limitBroken, this,
                [address = conn->address](const QString& what) {
                    logLine(QStringLiteral("closing ") + address + QStringLiteral(": ") + what);
                }),
    };
}

void SyncService::_onControl(const ConnPtr& conn, const Json& message) {
    // Updated before the message is looked at, so one with an unknown or missing type still shows
    // the heartbeat that the peer is alive.
    conn->lastSeenMs = _clock.nowMs();
    const auto type = message.find("t");
    if (type == message.end() || !type->is_string()) {
        return;
    }
    const std::string& t = type->get_ref<const std::string&>();
    if (t == "hello") {
        _onHello(conn, message);
    } else if (t == "pair-confirm") {
        // The flag stays on the connection, so a confirmation that arrives before the local one is
        // kept until confirmPairing runs the same check again.
        conn->remoteConfirmed = true;
        _maybeProceedPairing(conn);
    } else if (t == "pair-reject") {
        _removePairingRequests(conn->key);
        _closeLater(conn);
    } else if (t == "ping") {
        try {
            conn->bridge->sendControl(Json{{"t", "pong"}});
        } catch (const std::exception&) {
            // the closing connection ends itself
        }
    } else if (t == "request-apk") {
        const auto offset = message.find("off");
        _serveApk(conn,
                  offset != message.end() && offset->is_number_integer() ? offset->get<std::int64_t>() : 0);
    } else if (t == "replaced") {
        // The flag blocks the reconnect in _closeConn; redialling would compete with the link that
        // took this one's place.
        conn->replaced = true;
        _closeLater(conn, true, false);
    } else if (t == "relay-dial-fail") {
        const auto reason = message.find("reason");
        const QString text = reason == message.end() ? QStringLiteral("null")
                             : reason->is_string()   ? fromStd(reason->get<std::string>())
                                                     : fromStd(dumpJson(*reason));
        logLine(QStringLiteral("relay dial fail on ") + conn->address + QStringLiteral(": ") + text);
        _closeLater(conn, true, false);
    }
}

// Runs without a break up to the first wait: the state is closed, timers are stopped and signals
// cut before the caller goes on. The connection is passed by value so that it survives the wait
// even after leaving _conns.
QCoro::Task<> SyncService::_closeConn(ConnPtr conn, bool notify, bool reconnect) {
    logLine(QStringLiteral("conn closed: ") + conn->address + QStringLiteral(" state=") +
            peerStateName(conn->state) + QStringLiteral(" reconnect=") + boolText(reconnect) +
            QStringLiteral(" replaced=") + boolText(conn->replaced));
    const std::optional<QString> peerId = conn->peerId;
    conn->state = PeerState::closed;
    conn->pairingTimer.stop();
    conn->blobCheck.stop();
    // Cut before closing, so that the bridge's own closed signal does not start a second close
    // through _watch.
    for (const auto& connection : conn->sessionSub + conn->controlSub) {
        disconnect(connection);
    }
    conn->sessionSub.clear();
    conn->controlSub.clear();
    QPointer<SyncService> self(this);
    if (conn->session) {
        auto closing = conn->session->close();
        co_await closing;
    } else if (conn->bridge) {
        auto closing = conn->bridge->close();
        co_await closing;
    }
    if (!self) {
        co_return;
    }
    // Must come before a reconnect, because _hasLiveConn goes by presence in _conns whatever the
    // state, and a leftover entry would make _reconnectNow give up.
    std::erase(_conns, conn);
    _removePairingRequests(conn->key);
    _dropBlobState(*conn);
    if (reconnect && !conn->replaced && peerId && _paired.byDeviceId(*peerId)) {
        _scheduleReconnect(*peerId);
    }
    if (notify) {
        _notify();
    }
}

// Drops the task without waiting for it; the coroutine starts at once and finishes on its own.
void SyncService::_closeLater(const ConnPtr& conn, bool notify, bool reconnect) {
    _closeConn(conn, notify, reconnect);
}

Json SyncService::_helloFrame() const {
    return Json{{"t", "hello"},
                {"id", toStd(_identity.id)},
                {"nm", toStd(_identity.name)},
                {"pub", toStd(_identity.pubHex())},
                {"v", toStd(_options.appVersion)}};
}

// Matches links in whatever state, including those still connecting or closing. A link whose peer
// is not yet known matches no id.
bool SyncService::_hasLiveConn(const QString& deviceId) const {
    return std::any_of(_conns.begin(), _conns.end(),
                       [&](const ConnPtr& conn) { return conn->peerId == deviceId; });
}

SyncService::ConnPtr SyncService::_readyConnOf(const QString& deviceId) const {
    for (const ConnPtr& conn : _conns) {
        if (conn->state == PeerState::synced && conn->peerId == deviceId) {
            return conn;
        }
    }
    return nullptr;
}

SyncService::ConnPtr SyncService::_connByKey(const QString& key) const {
    for (const ConnPtr& conn : _conns) {
        if (conn->key == key) {
            return conn;
        }
    }
    return nullptr;
}

// Replaces the tight limits set before authentication with the full message size and practically
// unbounded holding. The lifted flag makes a repeated call do nothing.
void SyncService::_lift(const ConnPtr& conn) {
    if (!conn->lifted && conn->bridge) {
        conn->lifted = true;
        conn->bridge->setLimits(WsBridgeOptions::kMaxMessageBytes, std::numeric_limits<std::size_t>::max(),
                                std::numeric_limits<qint64>::max());
    }
}

// Returns an error text, or nullopt when the hello was sent or a synced or connecting link to that
// host exists. A nullopt therefore does not mean that pairing or syncing is complete.
QCoro::Task<std::optional<QString>> SyncService::dial(QString host, quint16 port) {
    if (host.isEmpty()) {
        co_return QStringLiteral("Enter peer IP or hostname");
    }
    for (const ConnPtr& conn : _conns) {
        if (conn->address == host &&
            (conn->state == PeerState::synced || conn->state == PeerState::connecting)) {
            logLine(QStringLiteral("dial skipped: ") + host + QStringLiteral(" already ") +
                    peerStateName(conn->state));
            co_return std::nullopt;
        }
    }
    QPointer<SyncService> self(this);
    auto creating = _createOutgoing(host, port);
    auto created = co_await creating;
    if (const QString* error = std::get_if<QString>(&created)) {
        co_return *error;
    }
    if (!self) {
        co_return QStringLiteral("Connection closed");
    }
    const ConnPtr conn = std::get<ConnPtr>(created);
    // Kept outside the handler because C++ does not allow co_await inside a catch block, and the
    // failed link still has to be closed with a wait.
    std::optional<QString> failure;
    try {
        conn->bridge->sendControl(_helloFrame());
    } catch (const std::exception& e) {
        failure = QStringLiteral("Handshake send failed: ") + errText(textForm(e));
    }
    if (failure) {
        auto closing = _closeConn(conn, true, false);
        co_await closing;
    }
    co_return failure;
}

void SyncService::closePeer(const QString& connKey) {
    if (const ConnPtr conn = _connByKey(connKey)) {
        _closeLater(conn, true, false);
    }
}

QCoro::Task<> SyncService::unpair(QString deviceId) {
    // Removed before the links are closed, so the check for a paired device in _closeConn fails
    // and no reconnect is scheduled.
    _paired.remove(deviceId);
    QPointer<SyncService> self(this);
    // _closeConn erases from _conns during the waits below, so the loop walks a copy. The change
    // is announced once, after the last close.
    const auto snapshot = _conns;
    for (const ConnPtr& conn : snapshot) {
        if (conn->peerId == deviceId) {
            auto closing = _closeConn(conn, false);
            co_await closing;
            if (!self) {
                co_return;
            }
        }
    }
    _notify();
}

} // namespace brindle
