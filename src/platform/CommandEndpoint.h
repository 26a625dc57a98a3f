#pragma once

#include "core/ClipLimits.h"
#include "core/Clock.h"
#include "core/Json.h"
#include "platform/CommandEndpointPaths.h"
#include "platform/InstanceLock.h"
#include "platform/PeerUser.h"

#include <QLocalServer>
#include <QPointer>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

namespace brindle {

struct CommandEndpointOptions {
    // The largest text a request adds (10 MiB), JSON-escaped, fits.
    static constexpr std::int64_t kMaxRequestBytes = 64 * kMiB;
    // A client sends its whole request at once; one that stalls is cut off.
    static constexpr Millis kRequestTimeout{10'000};
    // More clients than a script loop opens at once; the rest are turned away.
    static constexpr int kMaxConnections = 32;

    std::int64_t maxRequestBytes = kMaxRequestBytes;
    Millis requestTimeout = kRequestTimeout;
    int maxConnections = kMaxConnections;
    // Who is at the other end of a connection; tests play another user through it.
    std::function<std::optional<UserId>(qintptr)> peerUserId = brindle::peerUserId;
};

// The running program's end of the endpoint. Each connection carries one request frame and gets
// one answer frame; a request from another user, a malformed or oversized one, or one that does
// not arrive in time is answered with an error and the connection closed.
class CommandEndpoint : public QObject {
    Q_OBJECT
public:
    // Answers one request; an exception becomes an error answer with its message.
    using Handler = std::function<QCoro::Task<Json>(Json request)>;

    // Takes the endpoint for this program: none when another program holds it. A socket left by
    // a program that was killed is replaced. Throws IoError when the lock cannot be had; a socket
    // that cannot be opened is logged, and the program runs without taking requests.
    static std::unique_ptr<CommandEndpoint> claim(const CommandEndpointPaths& paths, Clock& clock,
                                                  CommandEndpointOptions options = {});
    // Stops serving; the lock goes last, so no other program starts while this one winds down.
    ~CommandEndpoint() override;

    // Requests that came before are answered now.
    void serve(Handler handler);
    // Closes the socket and every connection; the lock stays held.
    void stopServing();

    static Json errorAnswer(const QString& message);

private:
    class Connection;

    CommandEndpoint(CommandEndpointPaths paths, InstanceLock lock, Clock& clock,
                    CommandEndpointOptions options);
    void _acceptPending();

    CommandEndpointPaths _paths;
    InstanceLock _lock;
    Clock& _clock;
    CommandEndpointOptions _options;
    UserId _user = currentUserId();
    QLocalServer _server;
    Handler _handler;
    int _connections = 0;
};

} // namespace brindle
