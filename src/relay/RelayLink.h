#pragma once

#include "core/Clock.h"
#include "relay/WebSocketFrames.h"

#include <QObject>
#include <QPointer>
#include <QTcpSocket>

namespace brindle {

struct RelayLinkOptions {
    // An opening request is a request line and a dozen short headers.
    static constexpr qint64 kMaxRequestBytes = 8 * 1024;
    // What a device says to the relay itself: a type, two IDs, a session and a name.
    static constexpr qint64 kMaxMessageBytes = 16 * 1024;
    // Bytes waiting to go out to a joined peer before this side stops reading; with the read
    // buffer of the same size this bounds a join at about 1 MiB whatever its two ends do.
    static constexpr qint64 kHighWater = 256 * 1024;
    static constexpr qint64 kChunk = 64 * 1024;

    qint64 maxRequestBytes = kMaxRequestBytes;
    qint64 maxMessageBytes = kMaxMessageBytes;
    qint64 highWater = kHighWater;
    qint64 chunk = kChunk;
};

// One device's WebSocket at the relay, on a TCP (or TLS) socket of its own: it answers the
// opening request, reads the device's own small text messages, and once joined to another link
// passes every frame on as it arrives, reading only while the other side keeps up. Frames are
// unmasked on the way (a server never masks) and otherwise left untouched.
class RelayLink : public QObject {
    Q_OBJECT
public:
    // Takes ownership of the socket.
    RelayLink(QTcpSocket* socket, RelayLinkOptions options, QObject* parent = nullptr);
    ~RelayLink() override;

    void sendText(const QByteArray& utf8);
    // Ends with a close frame carrying `code`; the connection ends once it is written.
    void close(quint16 code = 1000);
    // Ends the connection at once, for a device that no longer answers.
    void abort();
    // Asks the device for a pong (before a join); pongReceived tells of the answer.
    void ping();
    // Stops reading (a dial waiting for its answer); joinTo resumes.
    void hold();
    // Every frame from now on goes to `peer`.
    void joinTo(RelayLink* peer);
    // Ends the connection for a relay that shuts down: a close frame unless joined.
    void shutDown();

    QString address() const { return _address; }
    bool isJoined() const { return _stage == Stage::joined; }
    // Bytes this link holds in its socket buffers, either way.
    qint64 bufferedBytes() const;

signals:
    void messageReceived(const QByteArray& utf8);
    void pongReceived();
    // The connection is gone; emitted once. Delete the link later, not from here.
    void ended();

private:
    enum class Stage { request, messages, held, joined, closing, ended };

    void _onReadyRead();
    void _readRequest();
    void _readMessages();
    void _pump();
    void _finishFrame();
    void _end();

    QPointer<QTcpSocket> _socket;
    RelayLinkOptions _options;
    QString _address;
    Stage _stage = Stage::request;
    QPointer<RelayLink> _peer;
    // The frame being passed on: its payload still to come and its mask.
    bool _inFrame = false;
    bool _frameIsClose = false;
    quint64 _left = 0;
    quint64 _offset = 0;
    std::array<char, 4> _mask{};
    bool _closeForwarded = false;
};

} // namespace brindle
