/*
 * Feeds the devices panel from the sync engine and from discovery, both requested from the
 * registry the first time the devices page is shown. Until the engine is there, the getters that
 * depend on it return empty values and the operations do nothing, except a dial, which reports an
 * error. Lists are built afresh on each read, and the one changed signal stands for all of them.
 * Work that waits runs in coroutines, which may resume after the controller is destroyed, so those
 * that touch members afterwards check a QPointer first.
 */
#include "ui/DevicesController.h"

#include "core/Errors.h"
#include "core/Log.h"
#include "state/Registry.h"

namespace brindle {

DevicesController::DevicesController(Registry& registry, UrlOpener openUrl, QObject* parent)
    : QObject(parent), _registry(registry), _openUrl(std::move(openUrl)) {
    connect(&_registry.panelPage(), &PanelPageNotifier::changed, this, [this] {
        // The flag is set before the start and not cleared, so coming back to the page does not
        // request the engine again, even while the first request still waits.
        if (_registry.panelPage().value() == PanelPage::devices && !_opened) {
            _opened = true;
            _open();
        }
    });
}

// Fetches the engine, then discovery. The status becomes "ready" after the first step, so the
// panel is usable while discovery is still on its way.
QCoro::Task<> DevicesController::_open() {
    QPointer<DevicesController> self(this);
    try {
        auto creating = _registry.syncService();
        SyncService* sync = co_await creating;
        // The wait may outlive the controller: no member may be touched before this check.
        if (!self) {
            co_return;
        }
        _sync = sync;
        connect(sync, &SyncService::changed, this, &DevicesController::changed);
        _status = QStringLiteral("ready");
        emit changed();
        auto finding = _registry.discovery();
        DiscoveryService* discovery = co_await finding;
        // Without discovery the status stays "ready", and discovered() stays empty.
        if (!self || !discovery) {
            co_return;
        }
        _discovery = discovery;
        // Queued: the list is read after the change that announced it is complete.
        connect(discovery, &DiscoveryService::changes, this, &DevicesController::changed,
                Qt::QueuedConnection);
        // Announces discoveryRunning, which turns true even when no device has been found yet.
        emit changed();
    } catch (const std::exception& e) {
        if (!self) {
            co_return;
        }
        // With the engine already stored, the exception came from a later step such as discovery:
        // the panel keeps working and shows no failure.
        if (!_sync) {
            _status = QStringLiteral("failed");
            _failure = QString::fromUtf8(e.what());
            emit changed();
        }
    }
}

QVariantMap DevicesController::self() const {
    if (!_sync) {
        return {};
    }
    const DeviceIdentity& identity = _sync->identity();
    // Read once, so the port and the running flag in one answer agree: the server's actual port
    // while it runs, else the configured one.
    const bool running = _sync->serverRunning();
    return {
        {QStringLiteral("name"), identity.name},
        {QStringLiteral("id"), identity.id},
        {QStringLiteral("key"), identity.pubHex().left(8)},
        {QStringLiteral("port"), int(running ? _sync->serverPort() : _registry.syncOptions().server.port)},
        {QStringLiteral("running"), running},
        {QStringLiteral("version"), _registry.syncOptions().appVersion}};
}

bool DevicesController::allowNewPairing() const {
    return _sync && _sync->allowNewPairing();
}

QVariantList DevicesController::pairingRequests() const {
    QVariantList list;
    if (_sync) {
        for (const PairingRequest& request : _sync->pairingRequests()) {
            list << QVariantMap{{QStringLiteral("connKey"), request.connKey},
                                {QStringLiteral("peerId"), request.peerId},
                                {QStringLiteral("peerName"), request.peerName},
                                {QStringLiteral("code"), request.code}};
        }
    }
    return list;
}

QVariantList DevicesController::peers() const {
    QVariantList list;
    if (_sync) {
        for (const PeerUiState& peer : _sync->peers()) {
            list << QVariantMap{{QStringLiteral("key"), peer.key},
                                {QStringLiteral("peerId"), peer.peerId.value_or(QString())},
                                {QStringLiteral("peerName"), peer.peerName.value_or(QString())},
                                {QStringLiteral("address"), peer.address},
                                {QStringLiteral("state"), peerStateName(peer.state)}};
        }
    }
    return list;
}

// Starts from the stored pairings, so a device without a connection is still listed, with
// "connected" false and an empty version.
QVariantList DevicesController::paired() const {
    QVariantList list;
    if (!_sync) {
        return list;
    }
    // One snapshot serves the whole loop: `link` points into it and is compared with its end.
    const QList<PeerUiState> peers = _sync->peers();
    for (const PairedDevice& device : _registry.pairedStore().all()) {
        // Connected means synced and past the peer's hello, which carries its version.
        const auto link = std::find_if(peers.begin(), peers.end(), [&device](const PeerUiState& peer) {
            // peerId may be unset, and an unset one equals no device ID. Requiring peerVersion
            // here is what allows it to be dereferenced below without another check.
            return peer.peerId == device.id && peer.state == PeerState::synced && peer.peerVersion;
        });
        list << QVariantMap{
            {QStringLiteral("id"), device.id},
            {QStringLiteral("name"), device.name},
            {QStringLiteral("address"), device.addr.value_or(QString())},
            {QStringLiteral("connected"), link != peers.end()},
            {QStringLiteral("version"), link != peers.end() ? *link->peerVersion : QString()}};
    }
    return list;
}

QVariantList DevicesController::discovered() const {
    QVariantList list;
    if (_discovery) {
        for (const DiscoveredDevice& device : _discovery->discovered()) {
            // This device is not filtered out when discovery reports it; "self" lets the panel
            // tell it apart.
            list << QVariantMap{{QStringLiteral("id"), device.id},
                                {QStringLiteral("name"), device.name},
                                {QStringLiteral("host"), device.host.value_or(QString())},
                                {QStringLiteral("port"), int(device.port)},
                                {QStringLiteral("self"), device.id == _registry.deviceId()}};
        }
    }
    return list;
}

int DevicesController::dialPort() const {
    return _registry.syncOptions().peerPort;
}

QString DevicesController::apkUpdatePath() const {
    return _sync ? _sync->apkUpdatePath().value_or(QString()) : QString();
}

// Does nothing while there is no installer; a launch that returns false is only logged.
void DevicesController::openUpdate() {
    const QString path = apkUpdatePath();
    if (!path.isEmpty() && !_openUrl(QUrl::fromLocalFile(path))) {
        logLine(QStringLiteral("open installer failed: launch returned false"));
    }
}

void DevicesController::setAllowNewPairing(bool value) {
    if (_sync) {
        _sync->setAllowNewPairing(value);
    }
}

void DevicesController::confirmPairing(const QString& connKey) {
    if (_sync) {
        _sync->confirmPairing(connKey);
    }
}

void DevicesController::rejectPairing(const QString& connKey) {
    if (_sync) {
        _sync->rejectPairing(connKey);
    }
}

void DevicesController::closePeer(const QString& connKey) {
    if (_sync) {
        _sync->closePeer(connKey);
    }
}

void DevicesController::reconnectPeer(const QString& deviceId) {
    if (_sync) {
        _sync->reconnectPeer(deviceId);
    }
}

// Starts the coroutine and returns; dropping the returned task does not cancel it.
void DevicesController::unpair(const QString& deviceId) {
    _unpair(deviceId);
}

// Takes the ID by value, since the caller's reference may be gone when the coroutine resumes.
// Nothing after the wait uses a member, so no QPointer is needed.
QCoro::Task<> DevicesController::_unpair(QString deviceId) {
    if (!_sync) {
        co_return;
    }
    try {
        auto unpairing = _sync->unpair(deviceId);
        co_await unpairing;
    } catch (const std::exception& e) {
        logLine(QStringLiteral("unpair failed: ") + QString::fromUtf8(e.what()));
    }
}

// Tickets count up from 1, so two dials under way get 1 and 2, and the panel can match each result
// to its dial in whatever order they finish.
int DevicesController::dial(const QString& host, int port) {
    const int ticket = _nextTicket++;
    _dial(ticket, host, quint16(port));
    return ticket;
}

QCoro::Task<> DevicesController::_dial(int ticket, QString host, quint16 port) {
    QPointer<DevicesController> self(this);
    if (!_sync) {
        emit dialFinished(ticket, QStringLiteral("Sync service is not running"));
        co_return;
    }
    auto dialling = _sync->dial(host, port);
    const std::optional<QString> error = co_await dialling;
    if (self) {
        // No error becomes an empty string, which tells the panel that the dial started.
        emit dialFinished(ticket, error.value_or(QString()));
    }
}

} // namespace brindle
