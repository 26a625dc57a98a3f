#pragma once

#include "core/Clock.h"
#include "relay/RelayGroups.h"
#include "relay/RelayLink.h"
#include "relay/RelayRequest.h"

#include <QHostAddress>
#include <QSslConfiguration>
#include <QTcpServer>
#include <map>
#include <optional>
#include <unordered_map>

namespace brindle {

struct RelayServerOptions {
    static constexpr quint16 kDefaultPort = 49300;
    // A new connection says what it is for within this time.
    static constexpr Millis kFirstMessageTimeout{10'000};
    // A dial waits this long for the other device to accept; devices give up after 12 s.
    static constexpr Millis kAcceptTimeout{10'000};
    // A device ID that registers again while held is refused, and its holder has this long to
    // answer a ping before it is dropped; devices ping every 30 s and retry after 3 s.
    static constexpr Millis kHolderProbeTimeout{10'000};

    QHostAddress address = QHostAddress::LocalHost;
    quint16 port = kDefaultPort;
    // With a certificate and key: wss.
    std::optional<QSslConfiguration> tls;
    Clock* clock = &SystemClock::instance();
    Millis firstMessageTimeout = kFirstMessageTimeout;
    Millis acceptTimeout = kAcceptTimeout;
    Millis holderProbeTimeout = kHolderProbeTimeout;
    RelayLinkOptions link;
};

// The meeting point of devices on different networks. Each device keeps a signalling
// connection ("relay-register"); the relay offers it the registered devices of its groups
// ("relay-welcome", "relay-peer"). A device that dials another one on a fresh connection
// ("relay-dial") is announced to it ("relay-incoming"), and when that device answers on a fresh
// connection of its own ("relay-accept") the two are joined end to end ("relay-bridged"). Only
// devices of a common group are offered or joined. What passes through a join is never read,
// and nothing a device says is logged.
//
// A device ID is held by the first connection that registers it for as long as that connection
// lives: a second registration of it is refused, so a stranger who learns an ID cannot take the
// place (and the offers and incoming dials) of a device that is online. The refusal makes the
// relay ping the holder and drop it when it does not answer, so a device whose old connection
// died without a word gets back in on its next try.
class RelayServer : public QObject {
    Q_OBJECT
public:
    explicit RelayServer(RelayGroups groups, RelayServerOptions options = {}, QObject* parent = nullptr);
    ~RelayServer() override;

    // Throws Error when the address cannot be bound.
    void start();
    // Stops listening and ends every connection.
    void stop();

    quint16 port() const;
    int linkCount() const { return int(_links.size()); }
    int registeredCount() const { return int(_devices.size()); }
    int joinedCount() const;
    // Dials waiting for the other device to accept.
    int pendingDials() const { return int(_pending.size()); }
    qint64 bufferedBytes() const;

private:
    enum class Role { unknown, signalling, dialling, accepting };
    struct Device {
        RelayLink* link = nullptr;
        QString name;
        // Running while the holder is asked whether it is still there.
        Clock::TimerId probe = 0;
    };
    struct PendingDial {
        RelayLink* caller = nullptr;
        QString from;
        QString to;
        Clock::TimerId timer = 0;
    };
    struct LinkState {
        Role role = Role::unknown;
        Clock::TimerId timer = 0;
    };

    void _onNewConnection();
    void _onMessage(RelayLink* link, const QByteArray& utf8);
    void _register(RelayLink* link, const QString& id, const QString& name);
    void _probeHolder(const QString& id);
    void _onPong(RelayLink* link);
    void _dial(RelayLink* link, const QString& from, const QString& to);
    void _accept(RelayLink* link, const QString& from, const QString& to, const QString& session);
    void _fail(RelayLink* link, const QString& reason);
    void _onEnded(RelayLink* link);

    RelayGroups _groups;
    RelayServerOptions _options;
    Clock& _clock;
    std::unique_ptr<QTcpServer> _listener;
    std::unordered_map<RelayLink*, LinkState> _links;
    std::map<QString, Device> _devices;
    std::map<QString, PendingDial> _pending; // by session
};

} // namespace brindle
