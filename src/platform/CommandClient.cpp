#include "platform/CommandClient.h"

#include "core/CommandFrame.h"
#include "core/Errors.h"
#include "platform/InstanceLock.h"
#include "platform/PeerUser.h"

#include <QDeadlineTimer>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

// Plain sockets rather than Qt's: a command then loads no network library, which is most of
// what its start would cost.
namespace brindle {
namespace {

constexpr Millis kRetryPause{10};

class Socket {
public:
    explicit Socket(int fd) : _fd(fd) {}
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket() {
        if (_fd >= 0) {
            ::close(_fd);
        }
    }
    int fd() const { return _fd; }

private:
    int _fd;
};

// A connected socket, or none when nobody listens at `path`.
std::unique_ptr<Socket> connectTo(const QString& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    if (size_t(name.size()) >= sizeof address.sun_path) {
        throw Error(QStringLiteral("the endpoint's path is too long: ") + path);
    }
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    auto socket = std::make_unique<Socket>(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket->fd() < 0) {
        throw Error(QStringLiteral("cannot make a socket: ") + QString::fromLocal8Bit(std::strerror(errno)));
    }
    if (::connect(socket->fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return nullptr;
    }
    return socket;
}

// Connects, waiting while a program holds the lock but has not opened the socket yet. None when
// no program holds it.
std::unique_ptr<Socket> connectToProgram(const CommandEndpointPaths& paths, Millis startWait) {
    const QDeadlineTimer deadline(startWait);
    while (true) {
        if (auto socket = connectTo(paths.socket)) {
            return socket;
        }
        if (!InstanceLock::isHeld(paths.lock)) {
            return nullptr;
        }
        if (deadline.hasExpired()) {
            throw Error(QStringLiteral("Brindle is running but does not accept requests"));
        }
        std::this_thread::sleep_for(kRetryPause);
    }
}

// Whether `fd` is ready for `events` before the deadline.
bool ready(int fd, short events, const QDeadlineTimer& deadline) {
    pollfd watched{fd, events, 0};
    while (true) {
        const int result = ::poll(&watched, 1, int(deadline.remainingTime()));
        if (result >= 0 || errno != EINTR) {
            return result > 0;
        }
    }
}

// Sends all of `bytes`; false when the program stopped taking them (it may have answered already).
bool sendAll(int fd, const QByteArray& bytes, const QDeadlineTimer& deadline) {
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        if (!ready(fd, POLLOUT, deadline)) {
            return false;
        }
        const ssize_t count =
            ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (count < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (count <= 0) {
            return false;
        }
        sent += count;
    }
    return true;
}

} // namespace

std::optional<Json> askRunningProgram(const CommandEndpointPaths& paths, const Json& request,
                                      CommandClientOptions options) {
    const std::unique_ptr<Socket> socket = connectToProgram(paths, options.startWait);
    if (!socket) {
        return std::nullopt;
    }
    if (peerUserId(socket->fd()) != currentUserId()) {
        throw Error(QStringLiteral("the endpoint %1 belongs to another user").arg(paths.socket));
    }
    const QDeadlineTimer deadline(options.answerWait);
    // A program that refuses the request answers before it has read all of it: read that answer.
    sendAll(socket->fd(), encodeCommandFrame(request), deadline);
    QByteArray buffer;
    char chunk[64 * 1024];
    while (true) {
        try {
            if (std::optional<Json> answer = takeCommandFrame(buffer, options.maxAnswerBytes)) {
                return answer;
            }
        } catch (const FormatError& e) {
            throw Error(QStringLiteral("Brindle gave a broken answer: ") + e.message());
        }
        if (!ready(socket->fd(), POLLIN, deadline)) {
            throw Error(QStringLiteral("Brindle did not answer in time"));
        }
        const ssize_t count = ::recv(socket->fd(), chunk, sizeof chunk, 0);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            throw Error(QStringLiteral("Brindle closed the connection without an answer"));
        }
        buffer.append(chunk, count);
    }
}

} // namespace brindle
