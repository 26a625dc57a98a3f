#pragma once

#include "platform/DnsSd.h"
#include "sync/DiscoveredDevice.h"

#include <QList>
#include <QObject>
#include <memory>
#include <vector>

namespace brindle {

// Announces this device on the local network and lists the devices that announce the same
// service, this one included. A directory only: it neither connects nor filters. Every failure
// of the DNS-SD facility is swallowed; a failed browse just lists nothing.
class DiscoveryService : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kServiceType = "_brindle._tcp";
    static constexpr const char* kProtocolVersion = "1";

    // `port` is the one the sync listener accepts peers on.
    DiscoveryService(DnsSd& dnsSd, quint16 port, QObject* parent = nullptr);
    ~DiscoveryService() override;

    // Restarts: stops whatever runs, then announces and browses, each independently.
    void start(const QString& deviceId, const QString& deviceName);
    // Ends browsing and the announcement and forgets every device.
    void stop();
    // stop(), then no listener hears of changes any more.
    void dispose();

    // The known devices, in the order their IDs were first seen.
    QList<DiscoveredDevice> discovered() const;

signals:
    // After every change of the list.
    void changes();

private:
    void _onDiscoveryEvent(const DnsSdEvent& event);

    DnsSd& _dnsSd;
    quint16 _port;
    std::unique_ptr<DnsSdRegistration> _broadcast;
    std::unique_ptr<DnsSdBrowser> _discovery;
    QMetaObject::Connection _subscription;
    std::vector<DiscoveredDevice> _devices;
};

} // namespace brindle
