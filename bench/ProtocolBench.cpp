// Noise handshake and transport cost, and the throughput of blob chunks through two sessions
// over a loopback WebSocket.
#include "core/Hashing.h"
#include "protocol/BlobChunkMessage.h"
#include "protocol/BridgeFrameChannel.h"
#include "protocol/DialBridge.h"
#include "protocol/NoiseHandshakeIk.h"
#include "protocol/NoiseKeys.h"
#include "protocol/SyncSession.h"

#include <QCoreApplication>
#include <QWebSocketServer>
#include <benchmark/benchmark.h>
#include <sodium.h>

using namespace brindle;

namespace {

// Measures the secure channel layer by layer: a handshake alone, frame encryption on an already
// established transport, the same cipher called directly on libsodium, and finally whole sessions
// exchanging messages through the event loop. The first three run synchronously without a socket,
// so comparing their figures with the last one shows what sessions, encoding and WebSocket add.
// All of it happens in one thread, so each benchmark plays both peers and has to order their steps
// itself.
constexpr qsizetype kFrameBytes = 64 * 1024;

// One full handshake, both roles in this thread.
void BM_Handshake(benchmark::State& state) {
    // The static keys and the identity are made before the loop, so their cost stays out of the
    // handshake time.
    const NoiseKeyPair initiatorKeys = NoiseKeys::generate();
    const NoiseKeyPair responderKeys = NoiseKeys::generate();
    const QByteArray identity = SyncSession::identityPayload("01HXDEVICEIDENTIFIER00000", "Desk");
    for (auto _ : state) {
        // Handshake state serves one exchange only, so both sides are built anew in each round.
        // The initiator needs the responder's public key up front, because in the IK pattern its
        // first message is already encrypted to that key.
        auto initiator = NoiseHandshakeIk::initiator(initiatorKeys, responderKeys.publicKey);
        auto responder = NoiseHandshakeIk::responder(responderKeys);
        responder.readMessage(initiator.writeMessage(identity));
        benchmark::DoNotOptimize(initiator.readMessage(responder.writeMessage(identity)));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Handshake);

// encryptFrame on one side and decryptFrame on the other, 64 KiB each.
void BM_TransportFrame64K(benchmark::State& state) {
    const NoiseKeyPair responderKeys = NoiseKeys::generate();
    auto initiator = NoiseHandshakeIk::initiator(NoiseKeys::generate(), responderKeys.publicKey);
    auto responder = NoiseHandshakeIk::responder(responderKeys);
    // Both messages must have been read before either side has a transport to hand out through
    // result().
    responder.readMessage(initiator.writeMessage({}));
    initiator.readMessage(responder.writeMessage({}));
    NoiseTransport& sender = initiator.result();
    NoiseTransport& receiver = responder.result();
    const QByteArray plain(kFrameBytes, 'p');
    for (auto _ : state) {
        // Noise counts a nonce on each side, so every encrypted frame must be decrypted exactly
        // once and in order; pairing the calls keeps the counters level.
        benchmark::DoNotOptimize(receiver.decryptFrame(sender.encryptFrame(plain)));
    }
    state.SetBytesProcessed(state.iterations() * kFrameBytes);
}
BENCHMARK(BM_TransportFrame64K);

// The same work straight on libsodium, into buffers allocated once: the ceiling for the above.
void BM_RawChaChaPoly64K(benchmark::State& state) {
    // libsodium must be initialised before the random bytes are drawn.
    ensureSodium();
    unsigned char key[crypto_aead_chacha20poly1305_ietf_KEYBYTES];
    randombytes_buf(key, sizeof key);
    std::vector<unsigned char> plain(kFrameBytes, 'p');
    std::vector<unsigned char> sealed(kFrameBytes + crypto_aead_chacha20poly1305_ietf_ABYTES);
    std::vector<unsigned char> opened(kFrameBytes);
    unsigned char nonce[crypto_aead_chacha20poly1305_ietf_NPUBBYTES] = {};
    std::uint64_t n = 0;
    for (auto _ : state) {
        // The counter fills bytes 4 to 11 of the 12-byte nonce and the first four stay zero, so no
        // nonce repeats under this key.
        std::memcpy(nonce + 4, &n, 8);
        ++n;
        crypto_aead_chacha20poly1305_ietf_encrypt(sealed.data(), nullptr, plain.data(), plain.size(), nullptr,
                                                  0, nullptr, nonce, key);
        if (crypto_aead_chacha20poly1305_ietf_decrypt(opened.data(), nullptr, nullptr, sealed.data(),
                                                      sealed.size(), nullptr, 0, nonce, key) != 0) {
            state.SkipWithError("decrypt failed");
        }
        benchmark::DoNotOptimize(opened.data());
    }
    state.SetBytesProcessed(state.iterations() * kFrameBytes);
}
BENCHMARK(BM_RawChaChaPoly64K);

// Blob chunks of 48 KiB of content (64 KiB of Base64) from one session to another over a
// loopback WebSocket; each iteration sends a batch and waits until all of it has been decoded.
void BM_SessionBlobChunks(benchmark::State& state) {
    constexpr int kBatch = 64;
    QWebSocketServer server(QStringLiteral("bench"), QWebSocketServer::NonSecureMode);
    server.setSupportedSubprotocols({kSyncSubprotocol});
    // Port 0 lets the system pick a free port, which the dial then reads back from serverPort().
    server.listen(QHostAddress::LocalHost, 0);
    std::unique_ptr<WsBridge> client =
        QCoro::waitFor(dialBridge(QStringLiteral("127.0.0.1"), server.serverPort()));
    while (!server.hasPendingConnections()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    auto accepted = std::make_unique<WsBridge>(server.nextPendingConnection());
    const NoiseKeyPair dialerKeys = NoiseKeys::generate();
    const NoiseKeyPair listenerKeys = NoiseKeys::generate();
    // Started but not awaited here: the dialer needs the listener's answer, which comes only once
    // accept() runs below. Waiting on this task first would never finish.
    auto connecting = SyncSession::connect(std::make_unique<BridgeFrameChannel>(client.get()), "a", "A",
                                           dialerKeys, listenerKeys.publicKey);
    auto receiver = QCoro::waitFor(
        SyncSession::accept(std::make_unique<BridgeFrameChannel>(accepted.get()), "b", "B", listenerKeys));
    auto sender = QCoro::waitFor(connecting);

    int received = 0;
    qint64 wireBytes = 0;
    QObject::connect(receiver.get(), &SyncSession::messageReceived,
                     [&](const ProtocolMessagePtr&) { ++received; });
    const auto chunk = std::make_shared<BlobChunkMessage>("ref", 0, QByteArray(48 * 1024, 'c'));
    const qint64 messageBytes = qint64(chunk->encode().size());
    for (auto _ : state) {
        // Reset before sending, so the wait below counts this batch alone.
        received = 0;
        for (int i = 0; i < kBatch; ++i) {
            sender->send(chunk);
        }
        while (received < kBatch) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        // Counts encoded messages, Base64 included, so the reported rate is higher than that of
        // the 3 MiB of raw content per batch (64 × 48 KiB).
        wireBytes += kBatch * messageBytes;
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.SetBytesProcessed(wireBytes);
}
// Real time, because the wait for socket events uses no CPU time and would otherwise be missed.
BENCHMARK(BM_SessionBlobChunks)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
