/*
 * Holds the lock and the local socket through which clients send requests to the running program.
 * Connections wait in the server's queue until serve() sets a handler; _acceptPending then wraps
 * each in a Connection, a child object that reads one frame, runs the handler and writes one
 * answer. Timeouts, refusals and handler results leave through _answer, which ends the connection.
 * Connections use the endpoint's handler, options and count, so they must not outlive its members.
 */
#include "platform/CommandEndpoint.h"

#include "core/CommandFrame.h"
#include "core/Errors.h"
#include "core/Log.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>

namespace brindle {

// One client: its request frame is read within the time limit, answered, and the connection closed.
class CommandEndpoint::Connection : public QObject {
public:
    Connection(CommandEndpoint& endpoint, QLocalSocket* socket)
        : QObject(&endpoint), _endpoint(endpoint), _socket(socket), _timeout(endpoint._clock) {
        // Counted from construction to destruction, so a connection that is still closing takes up
        // a place too.
        ++_endpoint._connections;
        _socket->setParent(this);
        connect(_socket, &QLocalSocket::disconnected, this, &QObject::deleteLater);
    }
    ~Connection() override { --_endpoint._connections; }

    void readRequest() {
        connect(_socket, &QLocalSocket::readyRead, this, &Connection::_onReadable);
        _timeout.start(_endpoint._options.requestTimeout, [this] {
            _answer(errorAnswer(QStringLiteral("the request did not arrive in time")));
        });
        // Bytes that came before readyRead was connected may raise no new signal, so they are read
        // here; they may already hold the whole request.
        _onReadable();
    }
    void answerAndClose(const Json& answer) { _answer(answer); }

private:
    void _onReadable() {
        if (_done) {
            return;
        }
        // A frame may come in pieces: without a complete one there is no request yet, and the
        // buffer waits for the next readyRead.
        _buffer += _socket->readAll();
        std::optional<Json> request;
        try {
            request = takeCommandFrame(_buffer, _endpoint._options.maxRequestBytes);
        } catch (const FrameTooLarge& e) {
            logLine(QStringLiteral("command endpoint refused a request: too large (") + e.message() + u')');
            _answer(errorAnswer(QStringLiteral("request too large: ") + e.message()));
            return;
        } catch (const FormatError& e) {
            logLine(QStringLiteral("command endpoint refused a request: malformed"));
            _answer(errorAnswer(QStringLiteral("malformed request: ") + e.message()));
            return;
        }
        if (request) {
            // Set before the handler runs, so that further bytes cannot start a second run. The
            // time limit covers the arrival of the request, not the handler's work.
            _done = true;
            _timeout.stop();
            _buffer.clear();
            _run(std::move(*request));
        }
    }

    QCoro::Task<> _run(Json request) {
        // stopServing() can delete this connection while the handler is suspended. After the await
        // no member may be touched until `self` is checked; a result for a deleted connection is
        // dropped.
        const QPointer<Connection> self(this);
        Json answer;
        try {
            if (!_endpoint._handler) {
                throw Error(QStringLiteral("the program is shutting down"));
            }
            auto answering = _endpoint._handler(std::move(request));
            answer = co_await answering;
        } catch (const std::exception& e) {
            answer = errorAnswer(QString::fromUtf8(e.what()));
        }
        if (self) {
            _answer(answer);
        }
    }

    void _answer(const Json& answer) {
        _done = true;
        _timeout.stop();
        disconnect(_socket, &QLocalSocket::readyRead, this, nullptr);
        _socket->write(encodeCommandFrame(answer));
        // Sends what is written first, then closes.
        _socket->disconnectFromServer();
        // A socket that is already unconnected may emit no further disconnected signal, so
        // deletion is scheduled here; a repeated deleteLater does no harm.
        if (_socket->state() == QLocalSocket::UnconnectedState) {
            deleteLater();
        }
    }

    CommandEndpoint& _endpoint;
    QLocalSocket* _socket;
    ClockTimer _timeout;
    QByteArray _buffer;
    bool _done = false;
};

std::unique_ptr<CommandEndpoint> CommandEndpoint::claim(const CommandEndpointPaths& paths, Clock& clock,
                                                        CommandEndpointOptions options) {
    makePrivateFolder(paths.folder);
    std::optional<InstanceLock> lock = InstanceLock::take(paths.lock);
    if (!lock) {
        return nullptr;
    }
    return std::unique_ptr<CommandEndpoint>(
        new CommandEndpoint(paths, std::move(*lock), clock, std::move(options)));
}

CommandEndpoint::CommandEndpoint(CommandEndpointPaths paths, InstanceLock lock, Clock& clock,
                                 CommandEndpointOptions options)
    : _paths(std::move(paths)), _lock(std::move(lock)), _clock(clock), _options(std::move(options)) {
    // Holding the lock, any socket there was left by a program that ended without removing it.
    QLocalServer::removeServer(_paths.socket);
    _server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!_server.listen(_paths.socket)) {
        // The lock alone still keeps a second program off this data directory.
        logLine(QStringLiteral("command endpoint unavailable: cannot listen on %1: %2")
                    .arg(_paths.socket, _server.errorString()));
        return;
    }
    QFile::setPermissions(_paths.socket, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    connect(&_server, &QLocalServer::newConnection, this, &CommandEndpoint::_acceptPending);
}

CommandEndpoint::~CommandEndpoint() {
    // Connections have to go here, as their destructors count down a member of this object; the
    // base class would delete its children only after the members are gone.
    stopServing();
}

void CommandEndpoint::serve(Handler handler) {
    _handler = std::move(handler);
    // newConnection signals raised before there was a handler were passed over, so the queue is
    // emptied now.
    _acceptPending();
}

void CommandEndpoint::stopServing() {
    _handler = nullptr;
    if (_server.isListening()) {
        _server.close();
        QFile::remove(_paths.socket);
    }
    for (Connection* connection : findChildren<Connection*>(Qt::FindDirectChildrenOnly)) {
        delete connection;
    }
}

Json CommandEndpoint::errorAnswer(const QString& message) {
    return Json{{"ok", false}, {"error", toStd(message)}};
}

void CommandEndpoint::_acceptPending() {
    if (!_handler) {
        return;
    }
    while (QLocalSocket* socket = _server.nextPendingConnection()) {
        // The new connection is counted already: with a limit of 32, the 33rd finds the count at
        // 33 and is turned away.
        auto* connection = new Connection(*this, socket);
        const std::optional<UserId> peer = _options.peerUserId(socket->socketDescriptor());
        // An unknown peer is an empty optional, which never equals a user id, so it is refused as
        // well.
        if (peer != _user) {
            logLine(QStringLiteral("command endpoint refused a connection: it comes from another user (%1)")
                        .arg(peer ? QString::number(*peer) : QStringLiteral("unknown")));
            connection->answerAndClose(
                errorAnswer(QStringLiteral("refused: the connection comes from another user")));
        } else if (_connections > _options.maxConnections) {
            logLine(QStringLiteral("command endpoint refused a connection: too many at once"));
            connection->answerAndClose(errorAnswer(QStringLiteral("busy: too many requests at once")));
        } else {
            connection->readRequest();
        }
    }
}

} // namespace brindle
