/*
 * Accepts device connections and brings pairs of them together. The first message fixes a link's
 * role: a signalling link stays registered under its ID, a dialling link is held while the callee
 * is told over its signalling link, and an accepting link names the session and is joined to the
 * caller. Links, registered devices and pending dials are kept in three tables, which _onEnded()
 * clears of a link when it goes. Timers limit the wait for a first message, for an accept and for
 * a pong; a timer field of 0 means that none is running.
 */
#include "relay/RelayServer.h"

#include "core/Errors.h"
#include "core/Json.h"
#include "core/Log.h"

#include <QRandomGenerator>
#include <QSslSocket>

namespace brindle {
namespace {

// A listener that wraps every accepted connection in TLS before handing it out.
class TlsListener : public QTcpServer {
public:
    explicit TlsListener(QSslConfiguration tls) : _tls(std::move(tls)) {}

protected:
    void incomingConnection(qintptr descriptor) override {
        auto* socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        // The configuration must be in place before encryption starts, as the handshake uses it.
        socket->setSslConfiguration(_tls);
        socket->startServerEncryption();
        addPendingConnection(socket);
    }

private:
    QSslConfiguration _tls;
};

QByteArray compact(const Json& object) {
    return QByteArray::fromStdString(dumpJson(object));
}

QString newSession() {
    // Four 32-bit words make 128 random bits, written as 32 hex digits.
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex());
}

} // namespace

RelayServer::RelayServer(RelayGroups groups, RelayServerOptions options, QObject* parent)
    : QObject(parent), _groups(std::move(groups)), _options(std::move(options)), _clock(*_options.clock) {}

RelayServer::~RelayServer() {
    stop();
}

quint16 RelayServer::port() const {
    return _listener ? _listener->serverPort() : 0;
}

int RelayServer::joinedCount() const {
    // A join has two links, so the joined ones are halved. While one side is already closing its
    // partner may still count, and the division rounds that down: 3 links give 1.
    return int(std::count_if(_links.begin(), _links.end(),
                             [](const auto& link) { return link.first->isJoined(); })) /
           2;
}

qint64 RelayServer::bufferedBytes() const {
    qint64 total = 0;
    for (const auto& [link, state] : _links) {
        total += link->bufferedBytes();
    }
    return total;
}

void RelayServer::start() {
    if (_listener) {
        return;
    }
    auto listener =
        _options.tls ? std::make_unique<TlsListener>(*_options.tls) : std::make_unique<QTcpServer>();
    // The listener is stored only after listen() succeeds, so a failed start leaves none behind
    // and start() can be called again.
    if (!listener->listen(_options.address, _options.port)) {
        throw Error(QStringLiteral("cannot listen on %1:%2: %3")
                        .arg(_options.address.toString())
                        .arg(_options.port)
                        .arg(listener->errorString()));
    }
    connect(listener.get(), &QTcpServer::newConnection, this, &RelayServer::_onNewConnection);
    _listener = std::move(listener);
    logLine(QStringLiteral("relay listening on %1:%2 (%3), %4 groups")
                .arg(_options.address.toString())
                .arg(port())
                .arg(_options.tls ? QStringLiteral("wss") : QStringLiteral("ws"))
                .arg(_groups.groupCount()));
    if (_groups.groupCount() == 0) {
        logLine(QStringLiteral("relay has no groups: no device will be offered or joined"));
    }
}

void RelayServer::stop() {
    if (_listener) {
        _listener->close();
        _listener.reset();
    }
    for (auto& [session, dial] : _pending) {
        _clock.cancel(dial.timer);
    }
    _pending.clear();
    for (auto& [id, device] : _devices) {
        _clock.cancel(device.probe);
    }
    _devices.clear();
    // The links are copied out first, because _onEnded() erases from _links and would break a loop
    // over it.
    std::vector<RelayLink*> links;
    for (auto& [link, state] : _links) {
        _clock.cancel(state.timer);
        state.timer = 0;
        links.push_back(link);
    }
    // Ending a link may end it at once, which forgets it here.
    for (RelayLink* link : links) {
        if (_links.contains(link)) {
            link->shutDown();
        }
    }
}

void RelayServer::_onNewConnection() {
    while (QTcpSocket* socket = _listener->nextPendingConnection()) {
        auto* link = new RelayLink(socket, _options.link, this);
        LinkState& state = _links[link];
        // Only the first message stops this timer, so it covers the opening request too: a device
        // that connects, upgrades and then stays silent is closed as well.
        state.timer = _clock.schedule(_options.firstMessageTimeout, [this, link] {
            // Cleared before close(), which may end the link at once and remove its entry.
            _links[link].timer = 0;
            link->close(1008);
        });
        connect(link, &RelayLink::messageReceived, this,
                [this, link](const QByteArray& utf8) { _onMessage(link, utf8); });
        connect(link, &RelayLink::ended, this, [this, link] { _onEnded(link); });
        connect(link, &RelayLink::pongReceived, this, [this, link] { _onPong(link); });
    }
}

void RelayServer::_onMessage(RelayLink* link, const QByteArray& utf8) {
    LinkState& state = _links[link];
    if (state.role != Role::unknown) {
        return; // a registered device has nothing more to say; pings are answered below us
    }
    _clock.cancel(state.timer);
    state.timer = 0;
    const std::optional<RelayRequest> request = RelayRequest::parse(utf8);
    if (!request) {
        link->close(1008);
        return;
    }
    switch (request->kind) {
    case RelayRequest::Kind::registration:
        // The role is set before the handler runs, because the handler may end the link and with
        // it this state.
        state.role = Role::signalling;
        _register(link, request->id, request->name);
        break;
    case RelayRequest::Kind::dial:
        state.role = Role::dialling;
        _dial(link, request->from, request->to);
        break;
    case RelayRequest::Kind::accept:
        state.role = Role::accepting;
        _accept(link, request->from, request->to, request->session);
        break;
    }
}

void RelayServer::_register(RelayLink* link, const QString& id, const QString& name) {
    // The holder keeps its ID and the newcomer is turned away, but the holder has to answer a
    // ping. A device that comes back after losing its network is thus refused at first and can
    // register once its dead connection has been dropped.
    if (_devices.contains(id)) {
        logLine(QStringLiteral("relay register %1 refused: the ID is held by a connection from %2")
                    .arg(id, _devices[id].link->address()));
        link->close(1008);
        _probeHolder(id);
        return;
    }
    _devices[id] = Device{link, name};
    // With a group of A, B and C where only B is online, A's registration sends relay-peer to B
    // and a welcome listing B to A. C is told nothing until it registers, and then finds both in
    // its own welcome.
    const QStringList mates = _groups.matesOf(id);
    logLine(QStringLiteral("relay registered %1 (%2 in its groups)").arg(id).arg(mates.size()));
    Json peers = Json::array();
    for (const QString& mate : mates) {
        const auto online = _devices.find(mate);
        if (online == _devices.end()) {
            continue;
        }
        peers.push_back(Json{{"id", toStd(mate)}, {"name", toStd(online->second.name)}});
        online->second.link->sendText(
            compact(Json{{"t", "relay-peer"}, {"id", toStd(id)}, {"name", toStd(name)}}));
    }
    link->sendText(compact(Json{{"t", "relay-welcome"}, {"peers", peers}}));
}

void RelayServer::_probeHolder(const QString& id) {
    // The ID must be registered, since this lookup would otherwise create an empty device.
    Device& holder = _devices[id];
    // One probe at a time: further attempts to register the ID neither ping again nor move the
    // deadline.
    if (holder.probe != 0) {
        return;
    }
    holder.link->ping();
    holder.probe = _clock.schedule(_options.holderProbeTimeout, [this, id] {
        const auto device = _devices.find(id);
        if (device == _devices.end()) {
            return;
        }
        // Cleared before abort(), which leads to _onEnded() and there removes this device.
        device->second.probe = 0;
        logLine(QStringLiteral("relay dropped %1: no answer to a ping").arg(id));
        device->second.link->abort();
    });
}

void RelayServer::_onPong(RelayLink* link) {
    // A pong carries no ID, so the device is found by its link; pongs nobody waits for change
    // nothing.
    for (auto& [id, device] : _devices) {
        if (device.link == link && device.probe != 0) {
            _clock.cancel(device.probe);
            device.probe = 0;
        }
    }
}

void RelayServer::_dial(RelayLink* link, const QString& from, const QString& to) {
    // Checked before the target is looked up, so a caller outside its groups gets the same answer
    // whether the target is online or not. Dialling oneself is refused here too.
    if (!_groups.together(from, to)) {
        logLine(QStringLiteral("relay dial %1 -> %2 refused: not in a common group").arg(from, to));
        _fail(link, QStringLiteral("not allowed"));
        return;
    }
    const auto target = _devices.find(to);
    if (target == _devices.end()) {
        _fail(link, QStringLiteral("peer offline"));
        return;
    }
    const QString session = newSession();
    // Whatever the caller sends after its dial waits in its socket, to be passed to the callee
    // after the join.
    link->hold();
    // The timer looks the dial up by session, which finds nothing once the dial has been accepted
    // or its caller has gone.
    const Clock::TimerId timer = _clock.schedule(_options.acceptTimeout, [this, session] {
        const auto dial = _pending.find(session);
        if (dial != _pending.end()) {
            RelayLink* caller = dial->second.caller;
            // Erased before _fail(), which may end the caller and so change _pending itself.
            _pending.erase(dial);
            _fail(caller, QStringLiteral("peer did not answer"));
        }
    });
    _pending[session] = PendingDial{link, from, to, timer};
    Json incoming{{"t", "relay-incoming"}, {"from", toStd(from)}, {"session", toStd(session)}};
    // The name is known only while the caller also has a signalling connection; without one the
    // callee gets just the ID.
    if (const auto caller = _devices.find(from); caller != _devices.end()) {
        incoming["name"] = toStd(caller->second.name);
    }
    // Only devices of a common group get here, and the operator put them there to pair.
    incoming["auto"] = true;
    target->second.link->sendText(compact(incoming));
}

void RelayServer::_accept(RelayLink* link, const QString& from, const QString& to, const QString& session) {
    const auto dial = _pending.find(session);
    // The session alone is not enough: both IDs must match the dial as well. A mismatch fails only
    // the accepting link, and the dial stays open until its timer fires.
    if (dial == _pending.end() || dial->second.from != from || dial->second.to != to) {
        _fail(link, QStringLiteral("no such dial"));
        return;
    }
    RelayLink* caller = dial->second.caller;
    _clock.cancel(dial->second.timer);
    _pending.erase(dial);
    // Must go out before the joins, since after them the caller's socket carries the callee's
    // frames.
    caller->sendText(compact(Json{{"t", "relay-bridged"}}));
    caller->joinTo(link);
    // Each call opens one direction, so both are needed for traffic to flow both ways.
    link->joinTo(caller);
    logLine(QStringLiteral("relay joined %1 -> %2").arg(from, to));
}

void RelayServer::_fail(RelayLink* link, const QString& reason) {
    link->sendText(compact(Json{{"t", "relay-dial-fail"}, {"reason", toStd(reason)}}));
    link->close(1000);
}

void RelayServer::_onEnded(RelayLink* link) {
    const auto state = _links.find(link);
    if (state == _links.end()) {
        return;
    }
    _clock.cancel(state->second.timer);
    _links.erase(state);
    // Matching by link and not by ID keeps the holder registered when a refused newcomer with the
    // same ID ends.
    std::erase_if(_devices, [this, link](const auto& device) {
        if (device.second.link != link) {
            return false;
        }
        _clock.cancel(device.second.probe);
        return true;
    });
    for (auto dial = _pending.begin(); dial != _pending.end();) {
        // Only the caller's end drops a dial. When the callee's signalling link ends the dial
        // stays, because the accept comes over a connection of its own.
        if (dial->second.caller == link) {
            _clock.cancel(dial->second.timer);
            dial = _pending.erase(dial);
        } else {
            ++dial;
        }
    }
    // This runs inside the link's own ended() signal, so the link must not be deleted right away.
    link->deleteLater();
}

} // namespace brindle
