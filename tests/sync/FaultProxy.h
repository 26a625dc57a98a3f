#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <functional>
#include <memory>
#include <vector>

class QTcpSocket;

namespace brindle::test {

// One WebSocket frame on its way through the proxy.
struct ProxyFrame {
    QString from; // the program that sent it
    QString to;   // the program it is for
    int link = 0; // the TCP connection's number, counted from 1 over every proxy of the test
    bool binary = false;
    qsizetype payloadBytes = 0;
};

// What the proxy does with a frame.
struct FrameFault {
    enum class Kind {
        pass,
        cut,  // pass the first part of the frame, then end the connection both ways
        flip, // invert one byte of the payload, then pass the frame
    };
    Kind kind = Kind::pass;
    // Where in the payload the cut or the flipped byte lies, from 0 (first byte) to 1 (last).
    double at = 0.5;
};

// A TCP proxy on loopback that joins every connection it accepts to a program's sync
// listener. It reads the WebSocket framing of both directions (after the HTTP upgrade) and asks
// a decider about every frame, which can cut the connection there or damage the frame.
class FaultProxy : public QObject {
public:
    using Decider = std::function<FrameFault(const ProxyFrame&)>;

    // `dialler` is the program that connects here, `listener` the one on `targetPort`.
    FaultProxy(quint16 targetPort, QString dialler, QString listener, QObject* parent = nullptr);
    ~FaultProxy() override;

    quint16 port() const { return _server.serverPort(); }
    void setDecider(Decider decider) { _decider = std::move(decider); }
    // While closed, every connection (and each one that comes) is ended at once: the two
    // programs are apart.
    void setOpen(bool open);
    // A line per connection and frame, for a failure message.
    const QStringList& trace() const { return _trace; }

    // How a connection ended.
    struct Ended {
        int link = 0;
        QString closedBy; // the program whose side ended it first, or "proxy"
    };
    const std::vector<Ended>& ended() const { return _ended; }

private:
    class Link;
    friend class Link;
    void _accept();
    void _linkEnded(Link* link, const QString& closedBy);

    QTcpServer _server;
    quint16 _targetPort;
    QString _dialler;
    QString _listener;
    Decider _decider;
    bool _open = true;
    std::vector<std::unique_ptr<Link>> _live;
    // Ended links stay until the proxy goes, so that what they still had to write gets out.
    std::vector<std::unique_ptr<Link>> _done;
    std::vector<Ended> _ended;
    QStringList _trace;
};

} // namespace brindle::test
