/*
 * Builds the engines and hand-driven peers that sync tests connect over loopback. An engine must
 * trust the other side before a link can sync, which link() arranges in both directions before it
 * dials. A scripted peer opens a WebSocket to the engine's port, collects the control messages
 * that arrive, and can turn the same bridge into an encrypted session.
 */
#include "SyncEngines.h"

#include "protocol/BridgeFrameChannel.h"
#include "protocol/DialBridge.h"
#include "support/Await.h"

#include <gtest/gtest.h>

namespace brindle::test {

SyncServiceOptions loopbackOptions(VirtualClock& clock) {
    SyncServiceOptions options;
    options.clock = &clock;
    options.server.address = QHostAddress::LocalHost;
    options.server.port = 0;
    options.peerPort = freePort(); // reconnects never reach a real listener on this machine
    return options;
}

// Members are built in the order they are declared, so history reads the clock from the options
// before service takes them over by move.
Engine::Engine(QString id, SyncServiceOptions options)
    : id(id), paired(dir.path()), history(*options.clock, dir, id),
      service(DeviceIdentity{id, QStringLiteral("Name of ") + id, keys}, paired, history.content(),
              dir.file(QStringLiteral("kestrel_settings.json")), std::move(options)) {}

Engine::~Engine() {
    // Waits here because paired, history and the directory, which the service was built on, are
    // destroyed after this body.
    await(service.stop());
}

QList<PeerUiState> Engine::in(PeerState state) const {
    QList<PeerUiState> matching;
    for (const PeerUiState& peer : service.peers()) {
        if (peer.state == state) {
            matching << peer;
        }
    }
    return matching;
}

void Engine::trust(const Engine& other) {
    paired.upsert(pairedRecord(other.id, other.keys));
}

void Engine::dial(const Engine& other) {
    const std::optional<QString> error = await(service.dial(QStringLiteral("127.0.0.1"), other.port()));
    EXPECT_FALSE(error.has_value()) << error.value_or(QString()).toStdString();
}

bool Engine::link(Engine& other) {
    trust(other);
    other.trust(*this);
    dial(other);
    // Counts every synced peer of this engine and wants exactly one, so call it on an engine that
    // has none yet.
    return spinUntil([&] { return in(PeerState::synced).size() == 1; });
}

ScriptedPeer::ScriptedPeer(quint16 port, QString id) : id(std::move(id)) {
    bridge = await(dialBridge(QStringLiteral("127.0.0.1"), port));
    QObject::connect(bridge.get(), &WsBridge::controlReceived, bridge.get(),
                     [this](const Json& control) { received.push_back(control); });
}

Json ScriptedPeer::hello(const QString& pubHex) const {
    // A given pubHex replaces the peer's own key, so a test can announce a key that differs from
    // the one the handshake uses.
    return Json{{"t", "hello"},
                {"id", toStd(id)},
                {"nm", "Scripted"},
                {"pub", toStd(pubHex.isEmpty() ? QString::fromLatin1(keys.publicKey.toHex()) : pubHex)},
                {"v", "test"}};
}

bool ScriptedPeer::waitFor(const std::string& t) {
    return spinUntil([&] {
        return std::any_of(received.begin(), received.end(),
                           [&](const Json& control) { return control["t"] == t; });
    });
}

bool ScriptedPeer::waitClosed() {
    return spinUntil([this] { return bridge->isClosed(); });
}

std::unique_ptr<SyncSession> ScriptedPeer::handshake(const Engine& engine, VirtualClock& clock) {
    // The channel works on a bridge this peer still owns, so the session must end before the peer
    // does.
    return await(SyncSession::connect(std::make_unique<BridgeFrameChannel>(bridge.get()), id,
                                      QStringLiteral("Scripted"), keys, engine.keys.publicKey, clock));
}

PairedDevice pairedRecord(const QString& id, const NoiseKeyPair& keys) {
    PairedDevice device;
    device.id = id;
    device.name = QStringLiteral("Name of ") + id;
    device.pub = QString::fromLatin1(keys.publicKey.toHex());
    device.addedMs = 1;
    device.addr = QStringLiteral("127.0.0.1");
    return device;
}

} // namespace brindle::test
