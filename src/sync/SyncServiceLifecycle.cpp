/*
 * Starts and stops syncing and keeps links to paired devices alive. start brings up the server,
 * dials the paired devices and arms the heartbeat, which closes stalled links and pings synced
 * ones. A lost link comes back through _scheduleReconnect, which waits a growing delay before
 * _reconnectNow tries the stored address and then the relay. _started gates the reconnects, and
 * _reconnectAttempts holds the number of failures that picks the delay.
 */
#include "core/Log.h"
#include "sync/SyncService_p.h"

namespace brindle {

// A call while already started only retries a server that is not running, and logs a failure
// instead of throwing.
void SyncService::start() {
    if (_started) {
        if (!_server.isRunning()) {
            try {
                _server.start();
            } catch (const std::exception& e) {
                ++_serverFailures;
                logLine(QStringLiteral("sync server retry failed: ") + textForm(e));
            }
            _notify();
        }
        return;
    }
    _started = true;
    _loadSettings();
    try {
        _server.start();
    } catch (const std::exception&) {
        ++_serverFailures;
        // Below three counted failures the start goes on without a server, since outgoing links
        // can still be made. Failed retries count as well. Clearing _started lets a later call go
        // through the full start again.
        if (_serverFailures >= 3) {
            _started = false;
            throw;
        }
    }
    reconnectAll();
    if (!_heartbeat.isActive()) {
        _heartbeat.start(_options.heartbeatEvery, [this] { _heartbeatTick(); });
    }
}

QCoro::Task<> SyncService::stop() {
    // Timers go first so that no new dial begins while links are closing. _started is still true
    // during the closes, which is why they are told not to reconnect.
    _heartbeat.stop();
    for (const auto& [deviceId, timer] : _reconnectTimers) {
        _clock.cancel(timer);
    }
    _reconnectTimers.clear();
    _autoPairAt.clear();
    if (_relay) {
        _relay->stop();
    }
    // Every connection gets its close frame at once; one silent peer does not hold up the rest.
    QPointer<SyncService> self(this);
    std::vector<QCoro::Task<>> closing;
    for (const ConnPtr& conn : std::vector<ConnPtr>(_conns)) {
        closing.push_back(_closeConn(conn, false, false));
    }
    for (auto& task : closing) {
        co_await task;
    }
    if (!self) {
        co_return;
    }
    _server.stop();
    _started = false;
    _notify();
}

void SyncService::_heartbeatTick() {
    // The timer is armed again for each tick. Timeouts are checked only here, so a link may
    // outlive its limit by up to one interval.
    _heartbeat.start(_options.heartbeatEvery, [this] { _heartbeatTick(); });
    const std::int64_t now = _clock.nowMs();
    for (const ConnPtr& conn : std::vector<ConnPtr>(_conns)) {
        if (conn->state == PeerState::connecting &&
            now - conn->createdAtMs >= _options.connectingTimeout.count()) {
            logLine(QStringLiteral("connecting timeout: ") + conn->address);
            _closeLater(conn);
        } else if (conn->state == PeerState::synced &&
                   now - conn->lastSeenMs < _options.silenceLimit.count()) {
            try {
                // The peer's pong passes through _onControl and renews lastSeenMs, which keeps a
                // quiet but healthy link from reaching the silence limit.
                conn->bridge->sendControl(Json{{"t", "ping"}});
            } catch (const std::exception&) {
                // the closing connection ends itself
            }
        } else if (conn->state == PeerState::synced) {
            logLine(QStringLiteral("heartbeat timeout, closing zombie: ") + conn->address);
            _closeLater(conn);
        }
    }
}

void SyncService::reconnectAll() {
    if (!_started) {
        return;
    }
    for (const PairedDevice& device : _paired.all()) {
        if (!_hasLiveConn(device.id)) {
            _reconnectNow(device.id);
        }
    }
}

void SyncService::reconnectPeer(const QString& deviceId) {
    _reconnectNow(deviceId);
}

// Keeps one pending timer per device by cancelling the earlier one. With delays of 1, 5 and 30
// seconds, 0 failures wait 1, 1 failure waits 5, and 2 or more wait 30. An empty list turns
// reconnects off and must be caught before size() - 1 wraps around.
void SyncService::_scheduleReconnect(const QString& deviceId) {
    if (!_started || _options.reconnectDelays.empty()) {
        return;
    }
    if (const auto pending = _reconnectTimers.find(deviceId); pending != _reconnectTimers.end()) {
        _clock.cancel(pending->second);
    }
    const int attempts = _reconnectAttempts[deviceId];
    const std::size_t step =
        std::min<std::size_t>(std::size_t(attempts), _options.reconnectDelays.size() - 1);
    _reconnectTimers[deviceId] = _clock.schedule(_options.reconnectDelays[step], [this, deviceId] {
        _reconnectTimers.erase(deviceId);
        _reconnectNow(deviceId);
    });
}

// Tries the stored address unless it is empty or marked as relay, and falls back to the relay if
// the dial fails. Only a failed relay attempt raises the count and schedules another try.
QCoro::Task<> SyncService::_reconnectNow(QString deviceId) {
    if (!_started || _hasLiveConn(deviceId)) {
        co_return;
    }
    const std::optional<PairedDevice> device = _paired.byDeviceId(deviceId);
    const QString addr = device && device->addr ? *device->addr : QString();
    const bool direct = !addr.isEmpty() && !addr.startsWith(QStringLiteral("relay:"));
    const int attempts = _reconnectAttempts[deviceId];
    logLine(QStringLiteral("reconnect -> ") + (direct ? addr : QStringLiteral("relay")) +
            QStringLiteral(" (attempt ") + QString::number(attempts + 1) + QLatin1Char(')'));
    ConnPtr conn;
    if (direct) {
        QPointer<SyncService> self(this);
        auto creating = _createOutgoing(addr, _options.peerPort, deviceId);
        auto created = co_await creating;
        if (!self) {
            co_return;
        }
        if (ConnPtr* made = std::get_if<ConnPtr>(&created)) {
            conn = *made;
        }
    }
    if (!conn) {
        QPointer<SyncService> self(this);
        auto relaying = _dialViaRelay(deviceId);
        const bool relayed = co_await relaying;
        if (!self) {
            co_return;
        }
        _reconnectAttempts[deviceId] = relayed ? 0 : attempts + 1;
        if (!relayed) {
            _scheduleReconnect(deviceId);
        }
        co_return;
    }
    // The peer may have connected by itself during the dial. The new link then gives way, marked
    // as replaced so that its closing does not start another reconnect.
    const bool another = std::any_of(_conns.begin(), _conns.end(), [&](const ConnPtr& other) {
        return other != conn && other->peerId == deviceId;
    });
    if (another) {
        conn->replaced = true;
        _closeLater(conn, true, false);
        co_return;
    }
    _reconnectAttempts[deviceId] = 0;
    try {
        conn->bridge->sendControl(_helloFrame());
    } catch (const std::exception&) {
        // the closing connection ends itself and schedules the next attempt
    }
}

} // namespace brindle
