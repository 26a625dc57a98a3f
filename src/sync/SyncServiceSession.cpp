/*
 * Takes an open connection through the handshake to the synced state and then leaves it to
 * signals. _establishNoise accepts or connects a session depending on who dialled, takes the
 * peer's ID from it and lets _resolveDuplicate settle a second link to the same device before any
 * sync message is sent. Both are coroutines, so the service may be gone after a wait, and members
 * are touched only after `self` has been checked again.
 */
#include "core/Errors.h"
#include "core/Log.h"
#include "protocol/BridgeFrameChannel.h"
#include "sync/SyncService_p.h"

namespace brindle {

// Holds its own shared pointer, so the connection outlives each wait here. Errors are kept in
// `failure` and acted on after the catch.
QCoro::Task<> SyncService::_establishNoise(ConnPtr conn) {
    QPointer<SyncService> self(this);
    conn->state = PeerState::establishing;
    _notify();
    std::optional<QString> failure;
    try {
        auto channel = std::make_unique<BridgeFrameChannel>(conn->bridge.get());
        std::unique_ptr<SyncSession> session;
        if (conn->incoming) {
            auto accepting =
                SyncSession::accept(std::move(channel), _identity.id, _identity.name, _identity.keys, _clock);
            session = co_await accepting;
        } else {
            // What follows our handshake message either proves the key we dialled or ends the
            // connection, and the peer's first messages may come with its answer.
            _lift(conn);
            const QByteArray peerKey = QByteArray::fromHex(conn->peerPub.value_or(QString()).toLatin1());
            auto connecting = SyncSession::connect(std::move(channel), _identity.id, _identity.name,
                                                   _identity.keys, peerKey, _clock);
            session = co_await connecting;
        }
        if (!self) {
            co_return;
        }
        _lift(conn);
        // The two pointers have different deleters, so ownership moves by release and reset; from
        // here on the session goes through deleteLater.
        conn->session.reset(session.release());
        if (conn->state == PeerState::closed) {
            auto closing = conn->session->close(); // closed while the handshake ran
            co_await closing;
            co_return;
        }
        // toHex gives lower-case digits, so peerPub must be lower-case too or a matching key would
        // be refused. The throw ends in the close below.
        if (conn->peerPub && QString::fromLatin1(conn->session->remoteStatic().toHex()) != *conn->peerPub) {
            throw Error(QStringLiteral("hello pub mismatch"));
        }
        conn->peerId = conn->session->peerId();
        conn->peerName = conn->session->peerName();
        // Settled before the state becomes synced, so the losing link neither reaches that state
        // nor sends a summary.
        auto resolving = _resolveDuplicate(conn);
        const bool kept = co_await resolving;
        if (!self || !kept) {
            co_return;
        }
        conn->state = PeerState::synced;
        logLine(QStringLiteral("conn synced: ") + conn->address + QStringLiteral(" peer=") + *conn->peerId +
                QStringLiteral(" v=") + conn->peerVersion.value_or(QStringLiteral("?")));
        // The session belongs to the connection, so a shared pointer in its handlers would keep
        // both alive in a circle.
        const std::weak_ptr<Conn> weak = conn;
        const auto closeIt = [this, weak] {
            if (const ConnPtr conn = weak.lock()) {
                _closeLater(conn);
            }
        };
        SyncSession* live = conn->session.get();
        conn->sessionSub = {
            connect(live, &SyncSession::messageReceived, this,
                    [this, weak](const ProtocolMessagePtr& message) {
                        if (const ConnPtr conn = weak.lock()) {
                            conn->lastSeenMs = _clock.nowMs();
                            _onProtocolMessage(conn, message);
                        }
                    }),
            connect(live, &SyncSession::messageError, this, closeIt),
            connect(live, &SyncSession::messagesEnded, this, closeIt),
        };
        auto summarising = _sendSummary(conn);
        co_await summarising;
        if (!self) {
            co_return;
        }
        _notify();
    } catch (const std::exception& e) {
        failure = textForm(e);
    }
    if (failure && self && conn->state != PeerState::closed) {
        logLine(QStringLiteral("noise establish failed: ") + *failure);
        _closeLater(conn);
    }
}

QCoro::Task<bool> SyncService::_resolveDuplicate(ConnPtr conn) {
    const ConnPtr other = _readyConnOf(*conn->peerId);
    if (!other || other == conn) {
        co_return true;
    }
    // Both devices keep the connection that the device with the greater ID dialled.
    const bool greater = _identity.id > *conn->peerId;
    // With our ID "b" and the peer's "a", a link we dialled gives true != false and is kept. The
    // peer sees that link as incoming, gets false != true and keeps it as well.
    const bool keepNew = greater != conn->incoming;
    const ConnPtr dropped = keepNew ? other : conn;
    dropped->replaced = true;
    try {
        dropped->bridge->sendControl(Json{{"t", "replaced"}});
    } catch (const std::exception&) {
        // it is being closed anyway
    }
    auto closing = _closeConn(dropped, true, false);
    co_await closing;
    co_return keepNew;
}

} // namespace brindle
