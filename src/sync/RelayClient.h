#pragma once

#include "core/Clock.h"
#include "protocol/WsBridge.h"
#include "sync/DeviceIdentity.h"
#include "sync/RelaySignal.h"

#include <QList>
#include <QPointer>
#include <QSslCertificate>
#include <QUrl>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

class QWebSocket;

namespace brindle {

// The relay this build meets other devices at.
QUrl builtInRelayUrl();

// Where the signalling connection stands.
enum class RelayState { stopped, connecting, connected, waiting };

struct RelayClientOptions {
    static constexpr Millis kPingInterval{30'000};
    static constexpr Millis kOpenTimeout{8'000};
    static constexpr Millis kBridgedTimeout{12'000};
    // Signalling messages are a type, two IDs and a name; a welcome lists a group's devices.
    // 1 MiB is thousands of those and still bounds what a broken relay makes us hold.
    static constexpr qint64 kMaxSignalBytes = 1024 * 1024;

    static std::vector<Millis> defaultRetryDelays() {
        return {Millis(3'000), Millis(8'000), Millis(15'000), Millis(30'000), Millis(60'000)};
    }

    QUrl url = builtInRelayUrl();
    Clock* clock = &SystemClock::instance();
    Millis pingInterval = kPingInterval;
    Millis openTimeout = kOpenTimeout;
    Millis bridgedTimeout = kBridgedTimeout;
    std::vector<Millis> retryDelays = defaultRetryDelays();
    qint64 maxSignalBytes = kMaxSignalBytes;
    // Authorities trusted besides the system's, for a relay whose certificate one of them signed.
    QList<QSslCertificate> extraAuthorities;
};

// This device's line to the relay: a signalling connection that registers the device, hears of
// peers and of peers that want a data connection, and comes back after losses with back-off;
// and the per-peer data connections, which the relay joins end to end. A relay that leaves a
// ping unanswered until the next one is due counts as lost, even while TCP has not noticed.
class RelayClient : public QObject {
    Q_OBJECT
public:
    using IncomingHandler =
        std::function<void(const QString& from, const QString& name, const QString& session, bool autoPair)>;
    using PeersHandler = std::function<void(const QList<RelayPeer>& peers)>;
    using PeerHandler = std::function<void(const QString& id, const QString& name)>;

    explicit RelayClient(DeviceIdentity identity, RelayClientOptions options = {}, QObject* parent = nullptr);
    ~RelayClient() override;

    void start();
    void stop();
    // Connects at once, with the back-off started over (nothing happens when connected).
    void refresh();
    // A data connection joined to `targetId`, or null when the relay could not join it.
    QCoro::Task<std::unique_ptr<WsBridge>> dial(QString targetId);
    // A data connection on which the join to the waiting caller was requested, or null.
    QCoro::Task<std::unique_ptr<WsBridge>> accept(QString fromId, QString session);

    const QUrl& url() const { return _options.url; }
    RelayState state() const;

    IncomingHandler onIncoming;
    PeersHandler onPeers;
    PeerHandler onPeer;

private:
    QCoro::Task<> _connect();
    void _scheduleRetry();
    void _onSignal(const QString& text);
    void _onSocketEnded(QWebSocket* socket);
    void _ping();
    QCoro::Task<std::unique_ptr<WsBridge>> _openBridge();

    DeviceIdentity _identity;
    RelayClientOptions _options;
    Clock& _clock;
    QPointer<QWebSocket> _socket;
    QPointer<QWebSocket> _opening;
    ClockTimer _retryTimer;
    ClockTimer _pingTimer;
    int _attempt = 0;
    bool _running = false;
    // A ping is out and its pong has not come yet.
    bool _pongPending = false;
};

} // namespace brindle
