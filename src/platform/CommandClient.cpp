#include "platform/CommandClient.h"

#include "core/CommandFrame.h"
#include "core/Errors.h"

#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QThread>

namespace brindle {
namespace {

constexpr Millis kRetryPause{10};

// Connects to the socket, waiting while a program holds the lock but has not opened the socket
// yet. False when no program holds it.
bool connectToProgram(QLocalSocket& socket, const CommandEndpointPaths& paths, Millis startWait) {
    const QDeadlineTimer deadline(startWait);
    while (true) {
        socket.connectToServer(paths.socket);
        if (socket.waitForConnected(int(startWait.count()))) {
            return true;
        }
        if (!InstanceLock::isHeld(paths.lock)) {
            return false;
        }
        if (deadline.hasExpired()) {
            throw Error(QStringLiteral("Brindle is running but does not accept requests"));
        }
        socket.abort();
        QThread::msleep(kRetryPause.count());
    }
}

} // namespace

std::optional<Json> askRunningProgram(const CommandEndpointPaths& paths, const Json& request,
                                      CommandClientOptions options) {
    QLocalSocket socket;
    if (!connectToProgram(socket, paths, options.startWait)) {
        return std::nullopt;
    }
    if (peerUserId(socket.socketDescriptor()) != currentUserId()) {
        throw Error(QStringLiteral("the endpoint %1 belongs to another user").arg(paths.socket));
    }
    const QDeadlineTimer deadline(options.answerWait);
    socket.write(encodeCommandFrame(request));
    // A program that refuses the request answers before it has read all of it: read that answer.
    while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(int(deadline.remainingTime()))) {
    }
    QByteArray buffer;
    while (true) {
        buffer += socket.readAll();
        try {
            if (std::optional<Json> answer = takeCommandFrame(buffer, options.maxAnswerBytes)) {
                return answer;
            }
        } catch (const FormatError& e) {
            throw Error(QStringLiteral("Brindle gave a broken answer: ") + e.message());
        }
        if (deadline.hasExpired()) {
            throw Error(QStringLiteral("Brindle did not answer in time"));
        }
        if (!socket.waitForReadyRead(int(deadline.remainingTime())) && socket.bytesAvailable() == 0 &&
            socket.state() != QLocalSocket::ConnectedState) {
            throw Error(QStringLiteral("Brindle closed the connection without an answer"));
        }
    }
}

} // namespace brindle
