#pragma once

#include "platform/ShellOpen.h"
#include "sync/DiscoveryService.h"
#include "sync/SyncService.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <qcoro/qcorotask.h>

namespace brindle {

class Registry;

// What the devices panel reads and calls: this device, the pairing switch, pairing requests,
// connections, paired and discovered devices, and the engine operations behind every button.
// The sync engine and discovery are requested the first time the panel shows.
class DevicesController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(QString failure READ failure NOTIFY changed)
    Q_PROPERTY(QVariantMap self READ self NOTIFY changed)
    Q_PROPERTY(bool allowNewPairing READ allowNewPairing NOTIFY changed)
    Q_PROPERTY(QVariantList pairingRequests READ pairingRequests NOTIFY changed)
    Q_PROPERTY(QVariantList peers READ peers NOTIFY changed)
    Q_PROPERTY(QVariantList paired READ paired NOTIFY changed)
    Q_PROPERTY(bool discoveryRunning READ discoveryRunning NOTIFY changed)
    Q_PROPERTY(QVariantList discovered READ discovered NOTIFY changed)
    Q_PROPERTY(int dialPort READ dialPort CONSTANT)
    Q_PROPERTY(QString apkUpdatePath READ apkUpdatePath NOTIFY changed)
public:
    // `openUrl` opens a received phone installer with the system's handler.
    DevicesController(Registry& registry, UrlOpener openUrl, QObject* parent = nullptr);

    // "loading" while the engine is created, "failed" when it could not be, else "ready".
    const QString& status() const { return _status; }
    const QString& failure() const { return _failure; }
    QVariantMap self() const;
    bool allowNewPairing() const;
    QVariantList pairingRequests() const;
    QVariantList peers() const;
    QVariantList paired() const;
    bool discoveryRunning() const { return _discovery != nullptr; }
    QVariantList discovered() const;
    // The port the panel dials: the one every device listens on.
    int dialPort() const;
    // The verified phone installer received from a peer in this run; empty until there is one.
    QString apkUpdatePath() const;

    Q_INVOKABLE void setAllowNewPairing(bool value);
    Q_INVOKABLE void confirmPairing(const QString& connKey);
    Q_INVOKABLE void rejectPairing(const QString& connKey);
    Q_INVOKABLE void closePeer(const QString& connKey);
    Q_INVOKABLE void reconnectPeer(const QString& deviceId);
    Q_INVOKABLE void unpair(const QString& deviceId);
    // Starts a dial; dialFinished(ticket, error) follows, the error empty when it started.
    Q_INVOKABLE int dial(const QString& host, int port);
    Q_INVOKABLE void openUpdate();

signals:
    void changed();
    void dialFinished(int ticket, const QString& error);

private:
    QCoro::Task<> _open();
    QCoro::Task<> _dial(int ticket, QString host, quint16 port);
    QCoro::Task<> _unpair(QString deviceId);

    Registry& _registry;
    UrlOpener _openUrl;
    QPointer<SyncService> _sync;
    QPointer<DiscoveryService> _discovery;
    QString _status = QStringLiteral("loading");
    QString _failure;
    bool _opened = false;
    int _nextTicket = 1;
};

} // namespace brindle
