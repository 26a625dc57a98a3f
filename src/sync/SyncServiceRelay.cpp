#include "core/Log.h"
#include "sync/SyncService_p.h"

namespace brindle {

void SyncService::attachRelay(std::unique_ptr<RelayClient> client) {
    if (_relay || !client) {
        return;
    }
    _relay = std::move(client);
    _relay->onIncoming = [this](const QString& from, const QString& name, const QString& session,
                                bool autoPair) { _onRelayIncoming(from, name, session, autoPair); };
    _relay->onPeers = [this](const QList<RelayPeer>& peers) {
        for (const RelayPeer& peer : peers) {
            _maybeAutoPair(peer.id, peer.name);
        }
    };
    _relay->onPeer = [this](const QString& id, const QString& name) { _maybeAutoPair(id, name); };
    _relay->start();
    const QString url = _relay->url().toString();
    logLine(QStringLiteral("relay attached: ") + url);
    if (url.contains(QStringLiteral("127.0.0.1"))) {
        logLine(QStringLiteral(
            "WARNING: relay url is the local debug default - package built without KESTREL_RELAY"));
    }
}

void SyncService::refreshRelay() {
    if (_relay) {
        _relay->refresh();
    }
}

SyncService::ConnPtr SyncService::_registerRelayed(std::unique_ptr<WsBridge> bridge, const QString& deviceId,
                                                   bool incoming, bool autoPair) {
    // Until the peer has proven its key it gets the bounds of any stranger on the LAN.
    bridge->setLimits(_options.preAuthMessageBytes, _options.preAuthHeldFrames, _options.preAuthHeldBytes);
    const ConnPtr conn = _register(std::move(bridge), QStringLiteral("relay:") + deviceId, incoming);
    conn->peerId = deviceId;
    conn->autoPair = autoPair;
    _watch(conn);
    _notify();
    return conn;
}

QCoro::Task<bool> SyncService::_dialViaRelay(QString deviceId, bool autoPair) {
    if (!_relay || !_started) {
        co_return false;
    }
    if (_hasLiveConn(deviceId)) {
        co_return true;
    }
    logLine(QStringLiteral("relay dial -> ") + deviceId);
    QPointer<SyncService> self(this);
    auto dialing = _relay->dial(deviceId);
    std::unique_ptr<WsBridge> bridge = co_await dialing;
    if (!self || !bridge) {
        co_return false;
    }
    const auto appeared = std::find_if(_conns.begin(), _conns.end(),
                                       [&](const ConnPtr& conn) { return conn->peerId == deviceId; });
    if (appeared != _conns.end()) {
        // The peer dialled us meanwhile. When both devices did so at once (both reconnecting
        // after the relay came back), each one sees the other's dial arrive first; dropping its
        // own dial on both sides would drop both links, again and again. Both keep the link the
        // device with the greater ID dialled, as with two synced links.
        const ConnPtr other = *appeared;
        if (!(other->incoming && _identity.id > deviceId)) {
            auto closing = bridge->close();
            co_await closing;
            co_return true;
        }
        other->replaced = true;
        _closeLater(other, true, false);
    }
    const ConnPtr conn = _registerRelayed(std::move(bridge), deviceId, false, autoPair);
    try {
        conn->bridge->sendControl(_helloFrame());
    } catch (const std::exception&) {
        // the closing connection ends itself
    }
    co_return true;
}

QCoro::Task<> SyncService::_onRelayIncoming(QString from, QString name, QString session, bool autoPair) {
    if (!_relay || !_started || _hasLiveConn(from)) {
        co_return;
    }
    logLine(QStringLiteral("relay incoming from ") + from + QStringLiteral(" (") + name + QLatin1Char(')'));
    QPointer<SyncService> self(this);
    auto accepting = _relay->accept(from, session);
    std::unique_ptr<WsBridge> bridge = co_await accepting;
    if (!self || !bridge) {
        co_return;
    }
    if (_hasLiveConn(from)) {
        auto closing = bridge->close();
        co_await closing;
        co_return;
    }
    // The caller speaks first; its hello is answered as on any incoming connection.
    _registerRelayed(std::move(bridge), from, true, autoPair);
}

QCoro::Task<> SyncService::_maybeAutoPair(QString deviceId, QString name) {
    if (!_started || deviceId == _identity.id || _paired.byDeviceId(deviceId) || _hasLiveConn(deviceId)) {
        co_return;
    }
    // Of two devices that learn of each other, only the one with the smaller ID dials.
    if (!(_identity.id < deviceId)) {
        co_return;
    }
    const std::int64_t now = _clock.nowMs();
    if (const auto last = _autoPairAt.find(deviceId);
        last != _autoPairAt.end() && now - last->second < _options.autoPairInterval.count()) {
        co_return;
    }
    _autoPairAt[deviceId] = now;
    logLine(QStringLiteral("auto pair -> ") + deviceId + QStringLiteral(" (") + name +
            QStringLiteral(") via relay"));
    auto dialing = _dialViaRelay(deviceId, true);
    co_await dialing;
}

} // namespace brindle
