/*
 * Takes a new link from the first hello to the start of the encrypted session. _onHello sends a
 * peer with a known key straight to _establishNoise; an unknown one needs pairing, by user
 * confirmation or automatically. Confirmations from either side meet in _maybeProceedPairing,
 * which saves the device and then starts the session. The connection's state guards the order, so
 * messages that come at the wrong stage are ignored.
 */
#include "core/Log.h"
#include "sync/PairingCode.h"
#include "sync/SyncService_p.h"

namespace brindle {

void SyncService::_onHello(const ConnPtr& conn, const Json& hello) {
    if (conn->state != PeerState::connecting) {
        return;
    }
    const auto id = hello.find("id");
    const auto pub = hello.find("pub");
    if (id == hello.end() || !id->is_string() || pub == hello.end() || !pub->is_string()) {
        _closeLater(conn);
        return;
    }
    conn->peerId = fromStd(id->get<std::string>());
    // Lower case makes the lookup of the hex key independent of how the peer writes it.
    conn->peerPub = fromStd(pub->get<std::string>()).toLower();
    const auto name = hello.find("nm");
    const auto version = hello.find("v");
    conn->peerName =
        name != hello.end() && name->is_string() ? fromStd(name->get<std::string>()) : *conn->peerId;
    if (version != hello.end() && version->is_string()) {
        conn->peerVersion = fromStd(version->get<std::string>());
    }
    if ((name != hello.end() && !name->is_string()) || (version != hello.end() && !version->is_string())) {
        return; // left to the connecting timeout
    }
    if (*conn->peerId == _identity.id) {
        _closeLater(conn); // this device reached itself
        return;
    }
    // The dialling side has already sent its hello, so only the accepting side answers.
    if (conn->incoming) {
        try {
            conn->bridge->sendControl(_helloFrame());
        } catch (const std::exception&) {
            return; // the closing connection ends itself
        }
    }
    if (std::optional<PairedDevice> known = _paired.byPubHex(*conn->peerPub)) {
        known->name = *conn->peerName;
        known->seenMs = _clock.nowMs();
        known->addr = conn->address;
        try {
            // A failed save is only logged here, because the device is already paired and can be
            // used as stored.
            _paired.upsert(*known);
        } catch (const std::exception& e) {
            logLine(QStringLiteral("paired device save failed: ") + textForm(e));
        }
        _establishNoise(conn);
        return;
    }
    if (conn->incoming && !_allowNewPairing && !conn->autoPair) {
        logLine(QStringLiteral("incoming pairing rejected (allowNewPairing=false) from ") + conn->address);
        _closeLater(conn, true, false);
        return;
    }
    conn->state = PeerState::pairing;
    // With both flags set, pairing completes at once, without a code, a request or a timeout.
    if (conn->autoPair) {
        conn->localConfirmed = true;
        conn->remoteConfirmed = true;
        _maybeProceedPairing(conn);
        return;
    }
    conn->code = pairingCode(_identity.id, *conn->peerId, _identity.pubHex(), *conn->peerPub);
    // The connection owns the timer, so a strong pointer in its callback would keep the connection
    // alive through itself.
    const std::weak_ptr<Conn> weak = conn;
    conn->pairingTimer.start(_options.pairingTimeout, [this, weak] {
        const ConnPtr conn = weak.lock();
        if (conn && conn->state == PeerState::pairing) {
            _removePairingRequests(conn->key);
            _closeLater(conn);
            _notify();
        }
    });
    _addPairingRequest(conn);
    _notify();
}

// Needs the peer's id, name and code to be set. Removing an earlier request first keeps one per
// connection.
void SyncService::_addPairingRequest(const ConnPtr& conn) {
    _removePairingRequests(conn->key);
    _pairingRequests.append({conn->key, *conn->peerId, *conn->peerName, *conn->code});
}

void SyncService::_removePairingRequests(const QString& connKey) {
    _pairingRequests.removeIf([&](const PairingRequest& request) { return request.connKey == connKey; });
}

void SyncService::confirmPairing(const QString& connKey) {
    const ConnPtr conn = _connByKey(connKey);
    if (!conn || conn->state != PeerState::pairing) {
        return;
    }
    conn->localConfirmed = true;
    _removePairingRequests(connKey);
    _maybeProceedPairing(conn);
    _notify();
}

void SyncService::rejectPairing(const QString& connKey) {
    const ConnPtr conn = _connByKey(connKey);
    if (!conn) {
        return;
    }
    _removePairingRequests(connKey);
    if (!conn->incoming) {
        try {
            conn->bridge->sendControl(Json{{"t", "pair-reject"}});
        } catch (const std::exception&) {
            // closing anyway
        }
    }
    _closeLater(conn);
    _notify();
}

// The dialling side needs only its own user's consent; the accepting side also waits for
// pair-confirm. If that message comes first, the call returns here, and confirmPairing later
// completes the pairing.
void SyncService::_maybeProceedPairing(const ConnPtr& conn) {
    if (conn->state != PeerState::pairing || !conn->localConfirmed ||
        (conn->incoming && !conn->remoteConfirmed)) {
        return;
    }
    conn->pairingTimer.stop();
    const std::int64_t now = _clock.nowMs();
    try {
        // Saved before the peer is told, so a failed save closes the link without a confirmation
        // having been sent.
        _paired.upsert(PairedDevice{*conn->peerId, *conn->peerName, *conn->peerPub, now, now, conn->address});
    } catch (const std::exception& e) {
        logLine(QStringLiteral("paired device save failed: ") + textForm(e));
        _closeLater(conn);
        return;
    }
    if (!conn->incoming) {
        try {
            conn->bridge->sendControl(Json{{"t", "pair-confirm"}});
        } catch (const std::exception&) {
            return; // the closing connection ends itself
        }
    }
    // Leaving the pairing state makes a repeated confirmation stop at the check above.
    conn->state = PeerState::establishing;
    _establishNoise(conn);
}

} // namespace brindle
