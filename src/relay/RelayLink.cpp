/*
 * Runs the server end of one WebSocket directly on a TCP socket, with _stage deciding what
 * arriving bytes mean. A link starts by reading the opening request, then reads whole small
 * messages, may be held, and once joined pumps frames to its peer piece by piece. Bytes that are
 * not wanted yet stay in the socket, whose limited read buffer slows the sender down. Each
 * direction of a join is pumped by the link that reads it, so both links must be joined to each
 * other. Every way out leads to _end(), which emits ended() once.
 */
#include "relay/RelayLink.h"

#include <QHostAddress>

namespace brindle {
namespace {

QString addressText(const QHostAddress& peer) {
    bool mapped = false;
    // The flag is also true for a plain IPv4 address, so both it and an IPv4-mapped IPv6 address
    // come out in the short IPv4 form.
    const quint32 v4 = peer.toIPv4Address(&mapped);
    const QString text = mapped ? QHostAddress(v4).toString() : peer.toString();
    return text.isEmpty() ? QStringLiteral("?") : text;
}

QByteArray closePayload(quint16 code) {
    QByteArray payload;
    // A close code goes out high byte first: 1000 is 0x03E8 and becomes the bytes 03 E8.
    payload.append(char(code >> 8));
    payload.append(char(code & 0xFF));
    return payload;
}

} // namespace

RelayLink::RelayLink(QTcpSocket* socket, RelayLinkOptions options, QObject* parent)
    : QObject(parent), _socket(socket), _options(options), _address(addressText(socket->peerAddress())) {
    socket->setParent(this);
    // Qt reads no further than this from the network until we take bytes out: what a fast sender
    // pushes beyond it waits in the kernel and then at the sender.
    socket->setReadBufferSize(_options.highWater);
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(socket, &QTcpSocket::readyRead, this, &RelayLink::_onReadyRead);
    connect(socket, &QTcpSocket::disconnected, this, &RelayLink::_end);
    connect(socket, &QAbstractSocket::errorOccurred, this, &RelayLink::abort);
    if (socket->bytesAvailable() > 0) {
        _onReadyRead();
    }
}

RelayLink::~RelayLink() = default;

qint64 RelayLink::bufferedBytes() const {
    return _socket ? _socket->bytesAvailable() + _socket->bytesToWrite() : 0;
}

void RelayLink::sendText(const QByteArray& utf8) {
    if (_socket && _stage != Stage::closing && _stage != Stage::ended) {
        _socket->write(ws::serverFrame(ws::text, utf8));
    }
}

void RelayLink::close(quint16 code) {
    if (!_socket || _stage == Stage::closing || _stage == Stage::ended) {
        return;
    }
    // Before the opening request is answered the device does not speak WebSocket yet, so it gets
    // no close frame.
    if (_stage != Stage::request) {
        _socket->write(ws::serverFrame(ws::close, closePayload(code)));
    }
    _stage = Stage::closing;
    // Bytes already written, the close frame among them, still go out before the socket
    // disconnects.
    _socket->disconnectFromHost();
}

void RelayLink::abort() {
    if (_socket) {
        _socket->abort();
    }
    // The socket may have reported its end during abort(), or have had no connection to report on;
    // _end() copes with both.
    _end();
}

void RelayLink::ping() {
    if (_socket && _stage == Stage::messages) {
        _socket->write(ws::serverFrame(ws::ping, {}));
    }
}

void RelayLink::hold() {
    if (_stage == Stage::messages) {
        // Bytes that arrive from now on stay in the socket, up to the read buffer size, until
        // joinTo() passes them on.
        _stage = Stage::held;
    }
}

void RelayLink::joinTo(RelayLink* peer) {
    if (_stage != Stage::messages && _stage != Stage::held) {
        return;
    }
    _stage = Stage::joined;
    _peer = peer;
    // The other side draining its queue is what lets this side read again.
    connect(peer->_socket, &QTcpSocket::bytesWritten, this, &RelayLink::_pump);
    connect(peer, &RelayLink::ended, this, [this] {
        if (_socket && _stage == Stage::joined) {
            _stage = Stage::closing;
            // Disconnecting rather than aborting lets what the peer had already passed to this
            // side still be delivered.
            _socket->disconnectFromHost();
        }
    });
    // Bytes that came in while the link was held bring no new readyRead, so they must be moved
    // now.
    _pump();
}

void RelayLink::shutDown() {
    // No close frame here: this socket carries the peer's frames, and one could be only half
    // written.
    if (_stage == Stage::joined && _socket) {
        _stage = Stage::closing;
        _socket->disconnectFromHost();
    } else if (_stage == Stage::request && _socket) {
        _socket->abort();
    } else {
        close(1001);
    }
}

void RelayLink::_onReadyRead() {
    switch (_stage) {
    case Stage::request:
        _readRequest();
        break;
    case Stage::messages:
        _readMessages();
        break;
    case Stage::joined:
        _pump();
        break;
    case Stage::held:
    case Stage::closing:
    case Stage::ended:
        break;
    }
}

void RelayLink::_readRequest() {
    // One byte more than allowed is looked at, to tell a full request from one that is too long:
    // with a limit of 8192, seeing 8193 bytes and no blank line ends the connection.
    const QByteArray seen = _socket->peek(_options.maxRequestBytes + 1);
    const qsizetype end = seen.indexOf("\r\n\r\n");
    if (end < 0) {
        if (seen.size() > _options.maxRequestBytes) {
            _socket->abort();
        }
        return;
    }
    // Takes the head and its blank line only; bytes behind it already belong to the first frame.
    const QByteArray head = _socket->read(end + 4);
    const std::optional<QByteArray> upgrade = ws::headerValue(head, "Upgrade");
    const std::optional<QByteArray> key = ws::headerValue(head, "Sec-WebSocket-Key");
    if (!head.startsWith("GET ") || !upgrade || !upgrade->toLower().contains("websocket") || !key) {
        _socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        _stage = Stage::closing;
        _socket->disconnectFromHost();
        return;
    }
    _socket->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                   "Sec-WebSocket-Accept: " +
                   ws::acceptKey(*key) + "\r\n\r\n");
    _stage = Stage::messages;
    // The first frame may have come along with the request, and then no further readyRead would
    // announce it.
    _readMessages();
}

void RelayLink::_readMessages() {
    // A receiver of messageReceived may delete this link, or hold or join it, so the loop checks
    // both the pointer and the stage before each frame.
    QPointer<RelayLink> self(this);
    while (self && _socket && _stage == Stage::messages) {
        const std::optional<ws::FrameHeader> header = ws::parseHeader(_socket->peek(ws::kMaxHeaderBytes));
        if (!header) {
            return;
        }
        // Devices mask what they send and say short things in one frame each.
        if (!header->masked || !header->fin() || qint64(header->length) > _options.maxMessageBytes) {
            close(1002);
            return;
        }
        // The header was only peeked at, so a partial frame is parsed again from its start on the
        // next call. A whole frame must fit into the read buffer, so maxMessageBytes has to stay
        // below highWater.
        if (_socket->bytesAvailable() < header->size + qint64(header->length)) {
            return;
        }
        _socket->skip(header->size);
        QByteArray payload = _socket->read(qint64(header->length));
        ws::unmask(payload, header->mask, 0);
        switch (header->opcode()) {
        case ws::text:
            emit messageReceived(payload);
            break;
        case ws::ping:
            _socket->write(ws::serverFrame(ws::pong, payload));
            break;
        case ws::pong:
            emit pongReceived();
            break;
        case ws::close:
            // Answers with the device's own code, for example 03 E8 as 1000, or with 1000 when it
            // gave none.
            close(payload.size() >= 2 ? quint16((quint8(payload[0]) << 8) | quint8(payload[1])) : 1000);
            break;
        default:
            close(1003);
            break;
        }
    }
}

void RelayLink::_pump() {
    if (_stage != Stage::joined || !_socket || !_peer || !_peer->_socket) {
        return;
    }
    QTcpSocket* out = _peer->_socket;
    // The queue is checked before each piece, so it can pass highWater by about one chunk: with
    // the defaults, 256 KiB plus 64 KiB and a header.
    while (_stage == Stage::joined && out->bytesToWrite() < _options.highWater) {
        if (!_inFrame) {
            const std::optional<ws::FrameHeader> header = ws::parseHeader(_socket->peek(ws::kMaxHeaderBytes));
            if (!header) {
                return;
            }
            if (!header->masked) {
                _socket->abort();
                return;
            }
            _socket->skip(header->size);
            // The first byte goes on unchanged, so fragments and the opcode survive; only the mask
            // is left out.
            out->write(ws::serverHeader(header->first, header->length));
            _inFrame = true;
            _frameIsClose = header->opcode() == ws::close;
            _left = header->length;
            _offset = 0;
            _mask = header->mask;
            // An empty frame must be finished here, because the payload branch below returns when
            // there is nothing to read.
            if (_left == 0) {
                _finishFrame();
            }
            continue;
        }
        const qint64 size = std::min<qint64>(
            {_socket->bytesAvailable(), qint64(std::min<quint64>(_left, quint64(_options.chunk)))});
        if (size <= 0) {
            return;
        }
        QByteArray piece = _socket->read(size);
        // The offset keeps the four-byte mask in step across pieces: after 5 payload bytes the
        // next one needs mask byte 5 % 4 = 1.
        ws::unmask(piece, _mask, _offset);
        out->write(piece);
        _left -= quint64(size);
        _offset += quint64(size);
        if (_left == 0) {
            _finishFrame();
        }
    }
}

void RelayLink::_finishFrame() {
    _inFrame = false;
    if (!_frameIsClose) {
        return;
    }
    // Both ends have said goodbye through us: nothing more may follow on either side.
    _closeForwarded = true;
    // After the first close frame both links stay joined, so that the other side's answer can
    // still pass.
    if (_peer && _peer->_closeForwarded) {
        for (RelayLink* link : {this, _peer.data()}) {
            link->_stage = Stage::closing;
            link->_socket->disconnectFromHost();
        }
    }
}

void RelayLink::_end() {
    if (_stage == Stage::ended) {
        return;
    }
    _stage = Stage::ended;
    emit ended();
}

} // namespace brindle
