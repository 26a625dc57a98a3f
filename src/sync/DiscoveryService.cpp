/*
 * Announces this device over DNS-SD and turns browser events into a device list keyed by the id in
 * each TXT record. start() sets up the registration and the browser separately, so either can fail
 * alone. From then on serviceEvent signals drive _onDiscoveryEvent(), which edits _devices and
 * emits changes(). stop() undoes both halves and empties the list; start(), dispose() and the
 * destructor all go through it.
 */
#include "sync/DiscoveryService.h"

#include <algorithm>

namespace brindle {

DiscoveryService::DiscoveryService(DnsSd& dnsSd, quint16 port, QObject* parent)
    : QObject(parent), _dnsSd(dnsSd), _port(port) {}

DiscoveryService::~DiscoveryService() {
    stop();
}

void DiscoveryService::start(const QString& deviceId, const QString& deviceName) {
    stop();
    const QString type = QString::fromLatin1(kServiceType);
    try {
        auto broadcast =
            _dnsSd.registration({deviceName,
                                 type,
                                 _port,
                                 {{QStringLiteral("id"), deviceId},
                                  {QStringLiteral("pv"), QString::fromLatin1(kProtocolVersion)}}});
        broadcast->initialise();
        broadcast->start();
        // Kept only once started: if a call above throws, _broadcast stays null and stop() has
        // nothing to end.
        _broadcast = std::move(broadcast);
    } catch (const std::exception&) {
        // Others cannot find this device; it can still find them and be dialled.
    }
    try {
        auto discovery = _dnsSd.browser(type);
        discovery->initialise();
        // Connected before start(), so events emitted while the browser starts are not missed.
        _subscription =
            connect(discovery.get(), &DnsSdBrowser::serviceEvent, this, &DiscoveryService::_onDiscoveryEvent);
        discovery->start();
        _discovery = std::move(discovery);
    } catch (const std::exception&) {
        disconnect(_subscription);
        // The list stays empty; addresses can still be dialled by hand.
    }
}

void DiscoveryService::stop() {
    // Cut first, so events the browser emits while stopping cannot touch the list.
    disconnect(_subscription);
    if (_discovery) {
        try {
            _discovery->stop();
        } catch (const std::exception&) {
        }
        _discovery.reset();
    }
    if (_broadcast) {
        try {
            _broadcast->stop();
        } catch (const std::exception&) {
        }
        _broadcast.reset();
    }
    // An already empty list emits nothing, so the stop() inside a first start() is silent.
    if (!_devices.empty()) {
        _devices.clear();
        emit changes();
    }
}

void DiscoveryService::dispose() {
    stop();
    // Comes after stop(), so listeners still hear of the list being emptied.
    disconnect(this, &DiscoveryService::changes, nullptr, nullptr);
}

QList<DiscoveredDevice> DiscoveryService::discovered() const {
    return QList<DiscoveredDevice>(_devices.begin(), _devices.end());
}

void DiscoveryService::_onDiscoveryEvent(const DnsSdEvent& event) {
    const QString id = event.txt.value(QStringLiteral("id"));
    const auto known = std::find_if(_devices.begin(), _devices.end(),
                                    [&id](const DiscoveredDevice& device) { return device.id == id; });
    switch (event.kind) {
    case DnsSdEvent::Kind::resolved: {
        if (id.isEmpty()) {
            return;
        }
        // Only the first address is kept; a device resolved without one is still listed, with no
        // host.
        DiscoveredDevice device{
            id, event.name, event.addresses.isEmpty() ? std::nullopt : std::optional(event.addresses.first()),
            event.port};
        // A repeated id overwrites its entry in place, which keeps the first-seen order.
        if (known != _devices.end()) {
            *known = std::move(device);
        } else {
            _devices.push_back(std::move(device));
        }
        emit changes();
        return;
    }
    case DnsSdEvent::Kind::lost:
        if (!event.txt.contains(QStringLiteral("id"))) {
            return;
        }
        if (known != _devices.end()) {
            _devices.erase(known);
        }
        emit changes();
        return;
    case DnsSdEvent::Kind::found:
        // A device enters the list only once it is resolved.
        return;
    }
}

} // namespace brindle
