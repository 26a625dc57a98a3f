#pragma once

#include "core/Clock.h"
#include "core/Errors.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

namespace brindle {

// The DNS-SD facility failed to set something up.
class DnsSdError : public Error {
public:
    using Error::Error;
};

// A service as announced: its instance name, type ("_x._tcp"), port and TXT attributes.
struct DnsSdService {
    QString name;
    QString type;
    quint16 port = 0;
    QMap<QString, QString> txt;
};

// What a browse reports. `resolved` carries the name, port, host addresses and TXT attributes;
// `lost` the name and the TXT attributes the service had when it was resolved.
struct DnsSdEvent {
    enum class Kind { found, resolved, lost };

    Kind kind = Kind::found;
    QString name;
    quint16 port = 0;
    QStringList addresses;
    QMap<QString, QString> txt;
};

// One announcement. Each step throws DnsSdError when it fails.
class DnsSdRegistration {
public:
    virtual ~DnsSdRegistration() = default;
    virtual void initialise() = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
};

// One browse for a service type; its events arrive on the event loop. Each step throws
// DnsSdError when it fails.
class DnsSdBrowser : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void initialise() = 0;
    virtual void start() = 0;
    virtual void stop() = 0;

signals:
    void serviceEvent(const brindle::DnsSdEvent& event);
};

// The system's DNS-SD facility.
class DnsSd {
public:
    virtual ~DnsSd() = default;
    virtual std::unique_ptr<DnsSdRegistration> registration(DnsSdService service) = 0;
    virtual std::unique_ptr<DnsSdBrowser> browser(QString type) = 0;
};

// This platform's facility; its timers run on `clock`.
std::unique_ptr<DnsSd> createPlatformDnsSd(Clock& clock);

} // namespace brindle
