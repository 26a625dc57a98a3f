/*
 * Relays WebSocket connections on the local host and damages chosen frames on the way. _accept()
 * wraps an incoming socket in a Link, which opens its own connection to the target port and runs
 * _pump() for either direction: the HTTP upgrade passes untouched, then the decider, if set, is
 * asked about each whole frame and may have it cut or flipped. Links stay in _live until they end
 * and then move to _done, while openings, frames and endings go to the proxy's trace. The work is
 * driven by socket signals, so it needs a running event loop.
 */
#include "FaultProxy.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QtEndian>
#include <algorithm>

namespace brindle::test {
namespace {

// Shared by all proxies in the process and never reset, so numbers do not start again with a new
// proxy.
int nextLinkNumber = 0;

// The size of a WebSocket frame's header and payload at the front of `bytes`, once all of its
// header is there.
struct FrameShape {
    qsizetype header = 0;
    qsizetype payload = 0;
    int opcode = 0;
};

// Returns nullopt until the length field has arrived, which takes 2, 4 or 10 bytes. The 4 mask
// bytes are counted in header but may still be missing; the caller's size check covers them. For
// example, the bytes 82 FE 01 00 give opcode 2, length code 126, payload 256 and header 4 + 4 = 8,
// so the frame is whole at 264 bytes.
std::optional<FrameShape> frameShape(const QByteArray& bytes) {
    if (bytes.size() < 2) {
        return std::nullopt;
    }
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
    FrameShape shape;
    shape.opcode = data[0] & 0x0f;
    const bool masked = (data[1] & 0x80) != 0;
    const int shortLength = data[1] & 0x7f;
    shape.header = 2;
    if (shortLength == 126) {
        if (bytes.size() < 4) {
            return std::nullopt;
        }
        shape.payload = qFromBigEndian<quint16>(data + 2);
        shape.header = 4;
    } else if (shortLength == 127) {
        if (bytes.size() < 10) {
            return std::nullopt;
        }
        shape.payload = qsizetype(qFromBigEndian<quint64>(data + 2));
        shape.header = 10;
    } else {
        shape.payload = shortLength;
    }
    shape.header += masked ? 4 : 0;
    return shape;
}

} // namespace

// One accepted connection and the one it opened to the listener. Bytes pass frame by frame;
// a frame goes on once it has arrived whole.
class FaultProxy::Link : public QObject {
public:
    Link(FaultProxy& proxy, QTcpSocket* dialler)
        : _proxy(proxy), _number(++nextLinkNumber), _dialler(dialler),
          _listener(new QTcpSocket(this)), _up{_dialler,        _listener, proxy._dialler,
                                               proxy._listener, {},        false},
          _down{_listener, _dialler, proxy._listener, proxy._dialler, {}, false} {
        _dialler->setParent(this);
        connect(_dialler, &QTcpSocket::readyRead, this, [this] { _pump(_up); });
        connect(_listener, &QTcpSocket::readyRead, this, [this] { _pump(_down); });
        // The dialler may send before the listener's side is connected; _pump() then leaves the
        // bytes in the socket, and this call picks them up.
        connect(_listener, &QTcpSocket::connected, this, [this] { _pump(_up); });
        connect(_dialler, &QTcpSocket::disconnected, this, [this] { end(_proxy._dialler); });
        connect(_listener, &QTcpSocket::disconnected, this, [this] { end(_proxy._listener); });
        // A refused connection raises an error but no disconnected signal, so both are handled;
        // when both fire, end() ignores the second.
        connect(_listener, &QTcpSocket::errorOccurred, this, [this] { end(_proxy._listener); });
        _listener->connectToHost(QHostAddress::LocalHost, proxy._targetPort);
        _proxy._trace << QStringLiteral("link %1 opened").arg(_number);
    }

    // Ends both connections; what was already handed on is still written out.
    void end(const QString& closedBy) {
        if (_ended) {
            return;
        }
        // Set before disconnecting, since disconnectFromHost() can emit disconnected at once and
        // lead back here.
        _ended = true;
        _dialler->disconnectFromHost();
        _listener->disconnectFromHost();
        _proxy._trace << QStringLiteral("link %1 ended by %2").arg(_number).arg(closedBy);
        _proxy._linkEnded(this, closedBy);
    }

    int number() const { return _number; }

private:
    struct Direction {
        QTcpSocket* in;
        QTcpSocket* out;
        QString from;
        QString to;
        QByteArray pending;
        bool upgraded = false; // the HTTP upgrade has passed; frames follow
    };

    void _pump(Direction& way) {
        if (_ended || _listener->state() != QAbstractSocket::ConnectedState) {
            return;
        }
        way.pending += way.in->readAll();
        if (!way.upgraded) {
            const qsizetype headEnd = way.pending.indexOf("\r\n\r\n");
            if (headEnd < 0) {
                return;
            }
            // The head goes out with its 4 closing bytes; whatever arrived behind it stays in
            // pending as frame data.
            way.out->write(way.pending.left(headEnd + 4));
            way.pending.remove(0, headEnd + 4);
            way.upgraded = true;
        }
        while (!_ended) {
            const std::optional<FrameShape> shape = frameShape(way.pending);
            if (!shape || way.pending.size() < shape->header + shape->payload) {
                return;
            }
            QByteArray frame = way.pending.left(shape->header + shape->payload);
            way.pending.remove(0, frame.size());
            const ProxyFrame seen{way.from, way.to, _number, shape->opcode == 2, shape->payload};
            const FrameFault fault = _proxy._decider ? _proxy._decider(seen) : FrameFault{};
            // Turns the fraction into an offset in the payload: with 200 bytes, 0.5 gives 100, and
            // 1.0 gives 200, which is held to 199. A cut there still leaves out the last byte.
            const qsizetype at =
                std::clamp<qsizetype>(qsizetype(fault.at * double(shape->payload)), 0, shape->payload - 1);
            _proxy._trace << QStringLiteral("link %1 %2>%3 %4 %5%6")
                                 .arg(_number)
                                 .arg(way.from, way.to,
                                      seen.binary ? QStringLiteral("bin") : QStringLiteral("op"))
                                 .arg(shape->payload)
                                 .arg(fault.kind == FrameFault::Kind::cut    ? QStringLiteral(" CUT")
                                      : fault.kind == FrameFault::Kind::flip ? QStringLiteral(" FLIP")
                                                                             : QString());
            if (fault.kind == FrameFault::Kind::cut) {
                way.out->write(frame.left(shape->header + at));
                end(QStringLiteral("proxy"));
                return;
            }
            if (fault.kind == FrameFault::Kind::flip && shape->payload > 0) {
                // Inverts all eight bits of one payload byte. The header stays as it was, so the
                // receiver still gets a frame of the right length, with wrong content.
                frame[shape->header + at] = char(~frame[shape->header + at]);
            }
            way.out->write(frame);
        }
    }

    FaultProxy& _proxy;
    const int _number;
    QTcpSocket* _dialler;
    QTcpSocket* _listener;
    Direction _up;
    Direction _down;
    bool _ended = false;
};

FaultProxy::FaultProxy(quint16 targetPort, QString dialler, QString listener, QObject* parent)
    : QObject(parent), _targetPort(targetPort), _dialler(std::move(dialler)), _listener(std::move(listener)) {
    connect(&_server, &QTcpServer::newConnection, this, &FaultProxy::_accept);
    // Port 0 lets the system pick a free port.
    _server.listen(QHostAddress::LocalHost, 0);
}

// Defined here because destroying the owned links needs Link to be a complete type.
FaultProxy::~FaultProxy() = default;

void FaultProxy::setOpen(bool open) {
    _open = open;
    if (open) {
        return;
    }
    std::vector<Link*> links; // ending a link takes it out of _live
    for (const auto& live : _live) {
        links.push_back(live.get());
    }
    for (Link* link : links) {
        link->end(QStringLiteral("proxy"));
    }
}

void FaultProxy::_accept() {
    while (QTcpSocket* socket = _server.nextPendingConnection()) {
        if (!_open) {
            // The server keeps listening while the proxy is closed, so a dialler is dropped right
            // after connecting, without a link number or a trace line.
            socket->abort();
            socket->deleteLater();
            continue;
        }
        _live.push_back(std::make_unique<Link>(*this, socket));
    }
}

void FaultProxy::_linkEnded(Link* link, const QString& closedBy) {
    _ended.push_back({link->number(), closedBy});
    const auto found =
        std::find_if(_live.begin(), _live.end(), [link](const auto& live) { return live.get() == link; });
    if (found != _live.end()) {
        // Moved rather than destroyed: the call comes from the link's own end(), possibly inside
        // its _pump(), and its sockets may still have data to write out.
        _done.push_back(std::move(*found));
        _live.erase(found);
    }
}

} // namespace brindle::test
