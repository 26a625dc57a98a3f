#pragma once

#include "EngineHistory.h"
#include "protocol/NoiseKeys.h"
#include "protocol/SyncSession.h"
#include "protocol/WsBridge.h"
#include "support/FreePort.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/VirtualClock.h"
#include "sync/SyncService.h"

#include <QStringList>

namespace brindle::test {

// Options for an engine on 127.0.0.1 with a port of the system's choice, on `clock`.
SyncServiceOptions loopbackOptions(VirtualClock& clock);

// One sync engine with its own data directory, identity, paired list and history.
struct Engine {
    Engine(QString id, SyncServiceOptions options);
    Engine(VirtualClock& clock, QString id) : Engine(id, loopbackOptions(clock)) {}
    ~Engine();

    quint16 port() const { return service.serverPort(); }
    // Connections in `state`.
    QList<PeerUiState> in(PeerState state) const;
    // Remembers `other` as paired, reachable at 127.0.0.1.
    void trust(const Engine& other);
    // Dials the other engine's listener; fails the test on an error text.
    void dial(const Engine& other);
    // Pairs both engines with each other and dials `other`; whether the link became synced.
    bool link(Engine& other);

    TempDir dir;
    QString id;
    NoiseKeyPair keys = NoiseKeys::generate();
    PairedStore paired;
    EngineHistory history;
    SyncService service;
};

// A peer that this test scripts message by message over a real WebSocket.
struct ScriptedPeer {
    explicit ScriptedPeer(quint16 port, QString id = QStringLiteral("scripted"));

    Json hello(const QString& pubHex = {}) const;
    void send(const Json& control) { bridge->sendControl(control); }
    // Waits for the first control message of type `t` that arrived so far or arrives next.
    bool waitFor(const std::string& t);
    bool waitClosed();
    // Runs the dialler's side of the handshake against `engine`.
    std::unique_ptr<SyncSession> handshake(const Engine& engine, VirtualClock& clock);

    QString id;
    NoiseKeyPair keys = NoiseKeys::generate();
    std::unique_ptr<WsBridge> bridge;
    std::vector<Json> received;
};

// The peer record an engine keeps for someone it trusts.
PairedDevice pairedRecord(const QString& id, const NoiseKeyPair& keys);

} // namespace brindle::test
