// The registry's LAN discovery.
#include "state/Registry.h"

namespace brindle {

QCoro::Task<DiscoveryService*> Registry::discovery() {
    QPointer<Registry> self(this);
    const int disposals = _disposals;
    auto creating = syncService();
    SyncService* sync = co_await creating;
    // The null check comes first because the registry may have died during the wait, and
    // _disposals can only be read from a living one.
    if (!self || _disposals != disposals) {
        throw Error(QStringLiteral("registry disposed"));
    }
    if (!_discovery && _inputs.dnsSdFactory) {
        // Created before the service that refers to it, so reverse-order disposal releases the
        // service first.
        DnsSd& dnsSd = lazy(_dnsSd, [this] { return _inputs.dnsSdFactory(clock()); });
        // Without a running listener the configured port is announced.
        const quint16 port = sync->serverRunning() ? sync->serverPort() : _inputs.sync.server.port;
        DiscoveryService& discovery = lazy<DiscoveryService>(
            _discovery, [&dnsSd, port] { return std::make_unique<DiscoveryService>(dnsSd, port); },
            [](DiscoveryService& service) { service.dispose(); });
        discovery.start(deviceId(), deviceName());
    }
    co_return _discovery.get();
}

} // namespace brindle
