// Load for a running relay, as devices would put on it:
//   relay_load throughput <port> <MiB>  bytes through a join, and through a direct WebSocket
//   relay_load idle <port> <count>      signalling connections that stay registered
//   relay_load joins <port> <count>     joined pairs that keep sending to each other
// Prints "ready" once the load stands; the idle and join loads last until killed.
#include "core/Json.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QWebSocket>
#include <QWebSocketServer>
#include <cstdio>
#include <memory>
#include <vector>

using namespace brindle;

namespace {

// Four of these make one MiB, so a 3 MiB transfer is 12 messages.
constexpr qint64 kMessageBytes = 256 * 1024;

// Waits by running the event loop, so socket signals arrive and their handlers run inside this
// call. The condition is checked first: if it already holds, no events are processed. False means
// the limit passed.
bool spinUntil(const std::function<bool()>& done, int limitMs = 60'000) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done()) {
        if (elapsed.elapsed() > limitMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    }
    return true;
}

// One client connection that keeps its text messages, parsed, and only counts its binary bytes.
// The handlers capture `this`, so a Socket must stay at its address once built; the code passes it
// around by unique_ptr. Opening only starts in the constructor: callers wait for ConnectedState
// before they send.
struct Socket {
    std::unique_ptr<QWebSocket> socket = std::make_unique<QWebSocket>();
    std::vector<Json> texts;
    qint64 received = 0;

    explicit Socket(const QUrl& url) {
        QObject::connect(socket.get(), &QWebSocket::textMessageReceived, socket.get(),
                         [this](const QString& text) { texts.push_back(parseJson(text.toStdString())); });
        QObject::connect(socket.get(), &QWebSocket::binaryMessageReceived, socket.get(),
                         [this](const QByteArray& bytes) { received += bytes.size(); });
        socket->open(url);
    }
    void send(const Json& message) { socket->sendTextMessage(fromStd(dumpJson(message))); }
    // Gives the oldest message of that kind, or null. The pointer leads into `texts`, which grows
    // as messages arrive, so use it before events are processed again.
    const Json* find(const std::string& t) const {
        for (const Json& message : texts) {
            if (message["t"] == t) {
                return &message;
            }
        }
        return nullptr;
    }
};

QUrl relayUrl(quint16 port) {
    return QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(port));
}

// Registers `a` and `b` and joins a dial from a to b; gives the caller's and callee's sockets.
std::pair<std::unique_ptr<Socket>, std::unique_ptr<Socket>>
join(quint16 port, const std::string& a, const std::string& b, std::vector<std::unique_ptr<Socket>>& keep) {
    // Only `b` registers, on a signalling socket of its own; `a` is just named in the dial. That
    // socket goes into `keep` so that it stays open after the return. `target` remains valid,
    // since moving the unique_ptr does not move the Socket.
    auto signalling = std::make_unique<Socket>(relayUrl(port));
    Socket& target = *signalling;
    spinUntil([&] { return target.socket->state() == QAbstractSocket::ConnectedState; });
    target.send(Json{{"t", "relay-register"}, {"id", b}});
    spinUntil([&] { return target.find("relay-welcome") != nullptr; });
    keep.push_back(std::move(signalling));
    auto caller = std::make_unique<Socket>(relayUrl(port));
    spinUntil([&] { return caller->socket->state() == QAbstractSocket::ConnectedState; });
    caller->send(Json{{"t", "relay-dial"}, {"from", a}, {"to", b}});
    // Either answer ends the wait, so a refused dial is reported at once and not after the full
    // limit.
    spinUntil([&] { return target.find("relay-incoming") != nullptr || caller->find("relay-dial-fail"); });
    if (caller->find("relay-dial-fail")) {
        std::fprintf(stderr, "dial %s -> %s refused: is the groups file right?\n", a.c_str(), b.c_str());
        std::exit(1);
    }
    auto callee = std::make_unique<Socket>(relayUrl(port));
    spinUntil([&] { return callee->socket->state() == QAbstractSocket::ConnectedState; });
    // The callee is a third connection. It repeats the session value from the relay-incoming
    // message that `b` got on its signalling socket, which ties this accept to the dial.
    callee->send(Json{{"t", "relay-accept"},
                      {"from", a},
                      {"to", b},
                      {"session", (*target.find("relay-incoming"))["session"]}});
    spinUntil([&] { return caller->find("relay-bridged") != nullptr; });
    return {std::move(caller), std::move(callee)};
}

// Seconds to move `mebibytes` from `from` to what `received` counts.
double timeTransfer(QWebSocket& from, const std::function<qint64()>& received, int mebibytes) {
    // Events are not processed while the messages are queued, so receipt is counted only in the
    // wait below, and the time covers both. `received` is compared with the total itself, not with
    // a starting value, so it must be 0 at the call.
    const QByteArray message(kMessageBytes, 'x');
    const qint64 total = qint64(mebibytes) * 1024 * 1024;
    QElapsedTimer elapsed;
    elapsed.start();
    for (qint64 sent = 0; sent < total; sent += kMessageBytes) {
        from.sendBinaryMessage(message);
    }
    spinUntil([&] { return received() >= total; }, 600'000);
    return double(elapsed.nsecsElapsed()) / 1e9;
}

// Measures a direct connection within this process first, then the same amount through a join,
// both with timeTransfer(), so the direct figure is the baseline for the relay's.
int throughput(quint16 port, int mebibytes) {
    QWebSocketServer sink(QStringLiteral("sink"), QWebSocketServer::NonSecureMode);
    sink.listen(QHostAddress::LocalHost, 0);
    qint64 sunk = 0;
    std::vector<std::unique_ptr<QWebSocket>> accepted;
    QObject::connect(&sink, &QWebSocketServer::newConnection, &sink, [&] {
        // The server is the parent of the sockets it hands out. `accepted` is declared after
        // `sink` and so destroyed before it, which removes each socket from its parent before the
        // server deletes its remaining children.
        accepted.emplace_back(sink.nextPendingConnection());
        QObject::connect(accepted.back().get(), &QWebSocket::binaryMessageReceived, &sink,
                         [&](const QByteArray& bytes) { sunk += bytes.size(); });
    });
    Socket direct(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(sink.serverPort())));
    spinUntil([&] { return direct.socket->state() == QAbstractSocket::ConnectedState; });
    const double directSeconds = timeTransfer(
        *direct.socket, [&] { return sunk; }, mebibytes);

    std::vector<std::unique_ptr<Socket>> keep;
    auto [caller, callee] = join(port, "tp-a", "tp-b", keep);
    Socket* receiver = callee.get();
    const double relaySeconds = timeTransfer(
        *caller->socket, [receiver] { return receiver->received; }, mebibytes);
    std::printf("%d MiB direct: %.3f s (%.0f MiB/s)\n", mebibytes, directSeconds, mebibytes / directSeconds);
    std::printf("%d MiB through the relay: %.3f s (%.0f MiB/s)\n", mebibytes, relaySeconds,
                mebibytes / relaySeconds);
    // 0.5 s direct and 1.0 s through the relay print 0.50: below 1 the relay is the slower way.
    std::printf("relay / direct throughput: %.2f\n", directSeconds / relaySeconds);
    return 0;
}

// Opens all connections before waiting, so they are set up side by side, and registers each under
// its own id (idle-0, idle-1, ...). The sockets live in this function's frame, which exec() keeps
// alive.
int idle(quint16 port, int count) {
    std::vector<std::unique_ptr<Socket>> sockets;
    for (int i = 0; i < count; ++i) {
        sockets.push_back(std::make_unique<Socket>(relayUrl(port)));
    }
    spinUntil([&] {
        return std::all_of(sockets.begin(), sockets.end(), [](const auto& s) {
            return s->socket->state() == QAbstractSocket::ConnectedState;
        });
    });
    for (int i = 0; i < count; ++i) {
        sockets[std::size_t(i)]->send(Json{{"t", "relay-register"}, {"id", "idle-" + std::to_string(i)}});
    }
    spinUntil([&] {
        return std::all_of(sockets.begin(), sockets.end(),
                           [](const auto& s) { return s->find("relay-welcome"); });
    });
    std::printf("ready\n");
    std::fflush(stdout);
    return QCoreApplication::exec();
}

int joins(quint16 port, int count) {
    std::vector<std::unique_ptr<Socket>> keep;
    std::vector<std::pair<std::unique_ptr<Socket>, std::unique_ptr<Socket>>> pairs;
    for (int i = 0; i < count; ++i) {
        // For i = 2 the pair is join-2-a and join-2-b. The relay must allow each such dial, since
        // join() ends the process on a refusal.
        const std::string name = "join-" + std::to_string(i);
        pairs.push_back(join(port, name + "-a", name + "-b", keep));
    }
    // Every caller keeps its queue topped up, so every join carries data all the time.
    const QByteArray message(kMessageBytes, 'x');
    for (auto& [caller, callee] : pairs) {
        QWebSocket* socket = caller->socket.get();
        // Each time bytes leave the socket, one message is added if less than 1 MiB is still
        // waiting. The queue so stays filled without growing without bound.
        QObject::connect(socket, &QWebSocket::bytesWritten, socket, [socket, message] {
            if (socket->bytesToWrite() < 4 * kMessageBytes) {
                socket->sendBinaryMessage(message);
            }
        });
        // The first messages start the cycle: with nothing written, bytesWritten would not fire
        // and the refill would never run.
        for (int i = 0; i < 4; ++i) {
            socket->sendBinaryMessage(message);
        }
    }
    // "ready" waits for bytes at every callee, not just for the joins, so a measurement started
    // then sees data flowing in all pairs.
    spinUntil([&] {
        return std::all_of(pairs.begin(), pairs.end(),
                           [](const auto& pair) { return pair.second->received > 0; });
    });
    std::printf("ready\n");
    std::fflush(stdout);
    return QCoreApplication::exec();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Four counts the program name too. The throughput mode returns after its measurement, while
    // the other two stay in exec().
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: relay_load throughput|idle|joins <relay port> <MiB or count>\n");
        return 2;
    }
    const quint16 port = args[2].toUShort();
    const int amount = args[3].toInt();
    if (args[1] == QStringLiteral("throughput")) {
        return throughput(port, amount);
    }
    if (args[1] == QStringLiteral("idle")) {
        return idle(port, amount);
    }
    return joins(port, amount);
}
