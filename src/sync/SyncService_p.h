#pragma once

#include "protocol/NoiseException.h"
#include "protocol/SyncSession.h"
#include "sync/SyncService.h"

#include <QList>

namespace brindle {

// Objects that may be deleted from inside one of their own signals go through deleteLater.
struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

// One WebSocket connection to one peer, incoming or outgoing.
struct SyncService::Conn {
    Conn(Clock& clock, QString key, std::unique_ptr<WsBridge> bridge, QString address, bool incoming)
        : key(std::move(key)), bridge(bridge.release()), address(std::move(address)), incoming(incoming),
          lastSeenMs(clock.nowMs()), createdAtMs(lastSeenMs), pairingTimer(clock), blobCheck(clock) {}

    PeerUiState uiState() const { return {key, peerId, peerName, address, state, peerVersion, incoming}; }

    QString key;
    std::unique_ptr<WsBridge, DeleteLater> bridge;
    QString address;
    bool incoming;
    PeerState state = PeerState::connecting;
    std::optional<QString> peerId;
    std::optional<QString> peerName;
    std::optional<QString> peerPub; // lower-case hex, from the hello
    std::optional<QString> peerVersion;
    std::optional<QString> code;
    bool remoteConfirmed = false;
    bool localConfirmed = false;
    bool autoPair = false;
    std::int64_t lastSeenMs;
    std::int64_t createdAtMs;
    bool replaced = false;
    // The pre-authentication bounds no longer apply.
    bool lifted = false;
    ClockTimer pairingTimer;
    std::unique_ptr<SyncSession, DeleteLater> session;
    QList<QMetaObject::Connection> sessionSub;
    QList<QMetaObject::Connection> controlSub;
    // When this device last asked the peer for each entry's image, in local ms.
    std::map<QString, std::int64_t> blobRequestedAt;
    // Looks for missing images a moment after the last image entry merged from this peer.
    ClockTimer blobCheck;
};

// The text form of an error, as logged.
inline QString textForm(const std::exception& error) {
    if (const auto* noise = dynamic_cast<const NoiseException*>(&error)) {
        return noise->toString();
    }
    return QString::fromUtf8(error.what());
}

} // namespace brindle
