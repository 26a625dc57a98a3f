// The registry's sync engine.
#include "core/Files.h"
#include "core/Log.h"
#include "state/Registry.h"

#include <QEventLoop>

namespace brindle {
namespace {

// Runs the event loop until `stopping` has finished or `limit` has passed: disposal happens after
// the main loop has ended, and closing links needs a turning loop to send the close frames.
void finishWithin(QCoro::Task<> stopping, Clock& clock, Millis limit) {
    QEventLoop loop;
    // Shared with the continuation, which may run after this function gave up waiting.
    auto waiting = std::make_shared<QPointer<QEventLoop>>(&loop);
    auto finished = stopping.then([waiting] {
        if (*waiting) {
            (*waiting)->quit();
            *waiting = nullptr;
        }
    });
    const Clock::TimerId deadline = clock.schedule(limit, [&loop] { loop.quit(); });
    if (*waiting) {
        loop.exec();
    }
    *waiting = nullptr;
    clock.cancel(deadline);
}

} // namespace

QCoro::Task<SyncService*> Registry::syncService() {
    QPointer<Registry> self(this);
    const int disposals = _disposals;
    auto loading = keyPair();
    const NoiseKeyPair keys = co_await loading;
    if (!self || _disposals != disposals) {
        throw Error(QStringLiteral("registry disposed"));
    }
    if (!_syncService) {
        SyncService& service = lazy<SyncService>(
            _syncService,
            [this, &keys] {
                SyncServiceOptions options = _inputs.sync;
                options.clock = &clock();
                // The image views name a file with the revision, so a bump makes them read it anew.
                SyncContent content{repository(), blobStore(), clipboardWatcher(),
                                    [this](const QString&) { _blobRevision.bump(); }};
                return std::make_unique<SyncService>(
                    DeviceIdentity{deviceId(), deviceName(), keys}, pairedStore(), std::move(content),
                    joinPath(dataDir(), QStringLiteral("kestrel_settings.json")), options);
            },
            [this](SyncService& service) { finishWithin(service.stop(), clock(), kSyncStopLimit); });
        try {
            service.start();
        } catch (const std::exception& e) {
            logLine(QStringLiteral("sync server start failed: ") + QString::fromUtf8(e.what()));
        }
    }
    co_return _syncService.get();
}

QCoro::Task<> Registry::relayBinding() {
    QPointer<Registry> self(this);
    auto starting = syncService();
    SyncService* service = co_await starting;
    if (!self || service->hasRelay()) {
        co_return;
    }
    RelayClientOptions options = _inputs.relay;
    options.clock = &clock();
    service->attachRelay(std::make_unique<RelayClient>(service->identity(), options));
}

} // namespace brindle
