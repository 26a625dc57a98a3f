/*
 * Holds one signalling WebSocket to the relay and opens a separate one for each data connection.
 * start() and refresh() lead to _connect(), which registers the device and arms the ping timer; a
 * loss goes through _onSocketEnded() to _scheduleRetry(), whose timer calls _connect() again.
 * _onSignal() hands the relay's messages to the owner's handlers. dial() and accept() build on
 * _openBridge() and leave the signalling socket alone. The client may be deleted while a coroutine
 * waits, so _connect(), dial() and accept() test a QPointer to it before they go on.
 */
#include "sync/RelayClient.h"

#include "core/Json.h"
#include "core/Log.h"
#include "protocol/ConditionWait.h"
#include "protocol/OpenWebSocket.h"

#include <QWebSocket>

namespace brindle {
namespace {

// Settles once when the relay has answered a dial, so the dial can wait for either answer or
// the end of the connection through one signal.
class DialAnswer : public QObject {
    Q_OBJECT
public:
    void settle(bool joined) {
        // The first answer wins: a close that follows it changes nothing, and settled() is emitted
        // once.
        if (!result) {
            result = joined;
            emit settled();
        }
    }
    std::optional<bool> result;

signals:
    void settled();
};

QString errorOf(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

} // namespace

QUrl builtInRelayUrl() {
    return QUrl(QStringLiteral(BRINDLE_RELAY_URL));
}

// options.clock must not be null and must outlive the client, which keeps a reference to it.
RelayClient::RelayClient(DeviceIdentity identity, RelayClientOptions options, QObject* parent)
    : QObject(parent), _identity(std::move(identity)), _options(std::move(options)), _clock(*_options.clock),
      _retryTimer(_clock), _pingTimer(_clock) {}

RelayClient::~RelayClient() {
    stop();
}

void RelayClient::start() {
    if (_running) {
        return;
    }
    _running = true;
    // The task is not awaited: it starts at once and goes on by itself after its first wait.
    _connect();
}

void RelayClient::stop() {
    _running = false;
    _retryTimer.stop();
    _pingTimer.stop();
    if (QWebSocket* opening = _opening) {
        // Cleared before abort(), so that whatever abort() sets off finds no attempt in progress.
        _opening = nullptr;
        opening->deleteLater();
        opening->abort();
    }
    if (QWebSocket* socket = _socket) {
        _socket = nullptr;
        // Cut off first, so that this intended end is not handled as a loss. The socket then
        // deletes itself once the close has gone through.
        disconnect(socket, nullptr, this, nullptr);
        connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
        socket->close();
    }
}

RelayState RelayClient::state() const {
    if (!_running) {
        return RelayState::stopped;
    }
    if (_opening) {
        return RelayState::connecting;
    }
    // Without a socket a running client counts as waiting, even when an empty retryDelays means
    // that no retry is due.
    return _socket ? RelayState::connected : RelayState::waiting;
}

void RelayClient::refresh() {
    if (!_running) {
        return;
    }
    // Brings a pending retry forward. When a socket is open or opening, _connect() returns at
    // once.
    _attempt = 0;
    _retryTimer.stop();
    _connect();
}

QCoro::Task<> RelayClient::_connect() {
    if (!_running || _socket || _opening) {
        co_return;
    }
    QPointer<RelayClient> self(this);
    // A child, so that stopping or deleting the client gives up the attempt.
    QPointer<QWebSocket> socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    _opening = socket;
    std::optional<QString> failure;
    try {
        auto opening =
            openWebSocket(socket, _options.url, {}, _options.extraAuthorities, _clock, _options.openTimeout);
        co_await opening;
    } catch (const std::exception& e) {
        failure = errorOf(e);
    }
    if (!self || !socket) {
        co_return; // given up by stop()
    }
    _opening = nullptr;
    if (failure) {
        socket->deleteLater();
        logLine(QStringLiteral("relay connect failed: ") + *failure);
        _scheduleRetry();
        co_return;
    }
    // The socket has opened but is not wanted, so it is closed in the normal way and deletes
    // itself afterwards.
    if (!_running || _socket) {
        connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
        socket->close();
        co_return;
    }
    socket->setMaxAllowedIncomingMessageSize(quint64(_options.maxSignalBytes));
    socket->setMaxAllowedIncomingFrameSize(quint64(_options.maxSignalBytes));
    _socket = socket;
    // The back-off starts over as soon as the socket is open, without waiting for the relay's
    // welcome.
    _attempt = 0;
    _pongPending = false;
    connect(socket, &QWebSocket::textMessageReceived, this, &RelayClient::_onSignal);
    connect(socket, &QWebSocket::pong, this, [this] { _pongPending = false; });
    // One loss may report both an error and a disconnect. _onSocketEnded() drops these connections
    // on the first report, so the loss is handled once.
    connect(socket, &QWebSocket::disconnected, this, [this, socket] { _onSocketEnded(socket); });
    connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            [this, socket] { _onSocketEnded(socket); });
    _pingTimer.start(_options.pingInterval, [this] { _ping(); });
    socket->sendTextMessage(fromStd(dumpJson(
        Json{{"t", "relay-register"}, {"id", toStd(_identity.id)}, {"name", toStd(_identity.name)}})));
}

void RelayClient::_ping() {
    if (!_socket) {
        return;
    }
    // The flag is still set from the previous round. With the default 30 s interval, a ping sent
    // at 30 s and left unanswered ends the connection at 60 s.
    if (_pongPending) {
        logLine(QStringLiteral("relay did not answer a ping: reconnecting"));
        _onSocketEnded(_socket.data());
        return;
    }
    _pongPending = true;
    _socket->ping();
    _pingTimer.start(_options.pingInterval, [this] { _ping(); });
}

void RelayClient::_onSocketEnded(QWebSocket* socket) {
    // Comes before abort(), whose own signals would otherwise call this method again.
    disconnect(socket, nullptr, this, nullptr);
    if (socket->state() != QAbstractSocket::UnconnectedState) {
        socket->abort();
    }
    socket->deleteLater();
    // A socket that is no longer the current one is disposed of without touching the ping timer or
    // planning a retry.
    if (_socket != socket) {
        return;
    }
    _socket = nullptr;
    _pingTimer.stop();
    _scheduleRetry();
}

void RelayClient::_scheduleRetry() {
    if (!_running || _options.retryDelays.empty()) {
        return;
    }
    // Takes the delays in turn and then stays on the last: by default 3, 8, 15, 30 and 60 seconds,
    // then 60 each time. An empty list has returned above, which also keeps size() - 1 from
    // wrapping.
    const std::size_t step = std::min<std::size_t>(std::size_t(_attempt), _options.retryDelays.size() - 1);
    ++_attempt;
    _retryTimer.start(_options.retryDelays[step], [this] { _connect(); });
}

void RelayClient::_onSignal(const QString& text) {
    const std::optional<RelaySignal> signal = parseRelaySignal(text);
    if (!signal) {
        return;
    }
    if (const auto* welcome = std::get_if<RelayWelcome>(&*signal)) {
        // A welcome without peers is not passed on. Each handler is tested before use, because
        // calling an empty std::function throws.
        if (!welcome->peers.isEmpty() && onPeers) {
            onPeers(welcome->peers);
        }
    } else if (const auto* peer = std::get_if<RelayPeer>(&*signal)) {
        if (onPeer) {
            onPeer(peer->id, peer->name);
        }
    } else if (const auto* incoming = std::get_if<RelayIncoming>(&*signal)) {
        if (onIncoming) {
            onIncoming(incoming->from, incoming->name, incoming->session, incoming->autoPair);
        }
    }
}

QCoro::Task<std::unique_ptr<WsBridge>> RelayClient::_openBridge() {
    // A child until it is open, so that deleting the client gives up the attempt.
    QPointer<QWebSocket> socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    try {
        auto opening =
            openWebSocket(socket, _options.url, {}, _options.extraAuthorities, _clock, _options.openTimeout);
        co_await opening;
    } catch (const std::exception&) {
        // When the client was deleted during the wait, its child socket went with it; the QPointer
        // is then null and the delete does nothing.
        delete socket.data();
        throw;
    }
    WsBridgeOptions options;
    options.clock = &_clock;
    co_return std::make_unique<WsBridge>(socket.data(), options);
}

// Opens a bridge, sends "relay-dial" on it and waits for the relay's answer, the bridge's end or
// bridgedTimeout. The ID is taken by value because the coroutine outlives the caller's expression.
QCoro::Task<std::unique_ptr<WsBridge>> RelayClient::dial(QString targetId) {
    QPointer<RelayClient> self(this);
    std::unique_ptr<WsBridge> bridge;
    DialAnswer answer;
    std::optional<QString> failure;
    try {
        auto opening = _openBridge();
        bridge = co_await opening;
        if (!self) {
            co_return std::unique_ptr<WsBridge>();
        }
        // Connected before the dial is sent, so that no answer is missed. Control messages of
        // other kinds leave the dial waiting.
        connect(bridge.get(), &WsBridge::controlReceived, &answer, [&answer](const Json& message) {
            const std::optional<RelayDialAnswer> answered = parseDialAnswer(message);
            if (answered && !answered->joined) {
                logLine(QStringLiteral("relay dial fail: ") + answered->reason);
            }
            if (answered) {
                answer.settle(answered->joined);
            }
        });
        connect(bridge.get(), &WsBridge::closed, &answer, [&answer] { answer.settle(false); });
        bridge->sendControl(
            Json{{"t", "relay-dial"}, {"from", toStd(_identity.id)}, {"to", toStd(targetId)}});
    } catch (const std::exception& e) {
        // C++ does not allow co_await inside a catch handler, so the reason is kept and the bridge
        // is closed further down.
        failure = errorOf(e);
    }
    if (!self) {
        co_return std::unique_ptr<WsBridge>();
    }
    if (failure) {
        logLine(QStringLiteral("relay dial ") + targetId + QStringLiteral(" failed: ") + *failure);
        if (bridge) {
            auto closing = bridge->close();
            co_await closing;
        }
        co_return std::unique_ptr<WsBridge>();
    }
    // A timeout leaves the result empty, which counts as a failed dial below.
    ConditionWait answered(
        &answer, &DialAnswer::settled, [&answer] { return answer.result.has_value(); }, _clock,
        _options.bridgedTimeout);
    co_await answered;
    // The bridge goes on to the caller while `answer` ends with this coroutine, so the link
    // between them is cut here.
    disconnect(bridge.get(), nullptr, &answer, nullptr);
    if (!answer.result.value_or(false)) {
        auto closing = bridge->close();
        co_await closing;
        co_return std::unique_ptr<WsBridge>();
    }
    co_return bridge;
}

// Unlike dial(), returns as soon as the request is sent and does not wait for the relay to confirm
// the join.
QCoro::Task<std::unique_ptr<WsBridge>> RelayClient::accept(QString fromId, QString session) {
    QPointer<RelayClient> self(this);
    std::unique_ptr<WsBridge> bridge;
    std::optional<QString> failure;
    try {
        auto opening = _openBridge();
        bridge = co_await opening;
        if (self) {
            // "from" is the caller and "to" this device, the same direction as in the caller's own
            // dial.
            bridge->sendControl(Json{{"t", "relay-accept"},
                                     {"from", toStd(fromId)},
                                     {"to", toStd(_identity.id)},
                                     {"session", toStd(session)}});
        }
    } catch (const std::exception& e) {
        failure = errorOf(e);
    }
    if (!self) {
        co_return std::unique_ptr<WsBridge>();
    }
    if (failure) {
        logLine(QStringLiteral("relay accept from ") + fromId + QStringLiteral(" failed: ") + *failure);
        co_return std::unique_ptr<WsBridge>();
    }
    co_return bridge;
}

} // namespace brindle

#include "RelayClient.moc"
