/*
 * Gives the benchmarks a complete sync engine on loopback and a ready-made image entry for it to
 * send. An engine starts its service as it is constructed. Two engines must each add the other's
 * id and public key to their paired store before one dials the other's port, and the count of
 * synced peers then tells when the link is up.
 */
#pragma once

#include "core/Hashing.h"
#include "protocol/NoiseKeys.h"
#include "support/Await.h"
#include "support/TempDir.h"
#include "sync/EngineHistory.h"
#include "sync/SyncService.h"

namespace brindle {

// One engine on 127.0.0.1 with its own data directory and identity.
struct BenchEngine {
    // `clock` keeps its timers on the thread that made it, which must be the engine's.
    explicit BenchEngine(const QString& id, Clock& clock = SystemClock::instance())
        : id(id), paired(dir.path()), history(clock, dir, id),
          service(DeviceIdentity{id, id, keys}, paired, history.content(),
                  dir.file(QStringLiteral("kestrel_settings.json")), [&clock] {
                      SyncServiceOptions options;
                      options.clock = &clock;
                      options.server.address = QHostAddress::LocalHost;
                      // Port 0 lets the system choose a free one, so several engines fit in one
                      // process; port() reports the choice.
                      options.server.port = 0;
                      options.peerPort = 1; // reconnects go nowhere
                      return options;
                  }()) {
        service.start();
    }
    // Waits for the service to stop while the store and the history it works on still exist.
    ~BenchEngine() { test::await(service.stop()); }

    quint16 port() const { return service.serverPort(); }
    void trust(const BenchEngine& other) { trust(other.id, other.service.identity().pubHex()); }
    void trust(const QString& otherId, const QString& otherPub) {
        PairedDevice device;
        device.id = otherId;
        device.name = otherId;
        device.pub = otherPub;
        device.addedMs = 1;
        paired.upsert(device);
    }
    int synced() const {
        int count = 0;
        for (const PeerUiState& peer : service.peers()) {
            count += peer.state == PeerState::synced ? 1 : 0;
        }
        return count;
    }

    // The order of these members matters: they are built from top to bottom, so the directory,
    // keys, store and history are ready when the service takes them.
    test::TempDir dir;
    QString id;
    NoiseKeyPair keys = NoiseKeys::generate();
    PairedStore paired;
    test::EngineHistory history;
    SyncService service;
};

// An image entry an hour old, made elsewhere, whose file holds `bytes`.
inline ClipEntry benchImage(const QByteArray& bytes) {
    ClipEntry image;
    // The id is fixed, so a caller that needs several images must give each its own.
    image.id = QStringLiteral("image");
    image.hlc = Hlc{SystemClock::instance().nowMs() - 3'600'000, 0, QStringLiteral("elsewhere")};
    image.type = ClipType::image;
    image.contentHash = sha256Hex(bytes);
    image.blobRef = image.contentHash + QStringLiteral(".png");
    image.byteSize = bytes.size();
    return image;
}

} // namespace brindle
