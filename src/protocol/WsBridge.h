#pragma once

#include "core/Clock.h"
#include "core/Json.h"
#include "protocol/ReplayBroadcaster.h"

#include <QObject>
#include <QPointer>
#include <QWebSocket>
#include <limits>
#include <memory>
#include <qcoro/qcorotask.h>

namespace brindle {

struct WsBridgeOptions {
    // One incoming WebSocket message is buffered whole before we see it, so its size is what a
    // peer can make us hold per connection. The largest message we expect is a batch of 100
    // entries; captured texts have no size limit of their own, so allow about half a MiB of
    // escaped JSON text per entry, plus the Base64 and Noise overhead. Anything bigger closes the
    // connection instead of growing our memory.
    static constexpr quint64 kMaxMessageBytes = 64ull * 1024 * 1024;
    // How long close() waits for the peer to acknowledge before the socket is dropped.
    static constexpr Millis kCloseWait{2000};

    Clock* clock = &SystemClock::instance();
    quint64 maxMessageBytes = kMaxMessageBytes;
    Millis closeWait = kCloseWait;
    // Frames held while nobody listens; bounded by owners that do not trust the peer yet.
    std::size_t maxHeldFrames = std::numeric_limits<std::size_t>::max();
    qint64 maxHeldBytes = std::numeric_limits<qint64>::max();
};

// One WebSocket split into its two kinds of traffic: text messages carry JSON control objects,
// binary messages carry Noise frames. Frames that arrive while nobody listens are held.
// Delete it with deleteLater() when it is deleted from one of its own signals.
class WsBridge : public QObject {
    Q_OBJECT
public:
    // Takes ownership of an open socket and starts listening to it at once.
    explicit WsBridge(QWebSocket* socket, WsBridgeOptions options = {}, QObject* parent = nullptr);
    ~WsBridge() override;

    QWebSocket* socket() const { return _socket; }
    // Shared so that a frame channel may outlive the bridge; it is closed with the bridge.
    std::shared_ptr<ReplayBroadcaster<QByteArray>> frames() const { return _frames; }
    bool isClosed() const { return _closed; }

    // Compact JSON text as one text message. Throws Error "connection closed" once closed.
    void sendControl(const Json& object);
    // One binary message. Throws Error "connection closed" once closed.
    void sendFrame(const QByteArray& frame);

    // Closes the WebSocket, waits for it (at most closeWait) and ends both streams.
    QCoro::Task<> close();

    // Replaces the size bounds, for example once the peer has proven who it is.
    void setLimits(quint64 maxMessageBytes, std::size_t maxHeldFrames, qint64 maxHeldBytes);

signals:
    // A text message that was a JSON object. Nobody listening means it is dropped.
    void controlReceived(const brindle::Json& object);
    // A bound was broken (`what` names it, never the content); the connection is being dropped.
    void limitBroken(const QString& what);
    // Both streams have ended; emitted once.
    void closed();

private:
    void _onText(const QString& text);
    void _onBinary(const QByteArray& bytes);
    void _close();

    QPointer<QWebSocket> _socket;
    WsBridgeOptions _options;
    std::shared_ptr<ReplayBroadcaster<QByteArray>> _frames;
    bool _closed = false;
};

} // namespace brindle
