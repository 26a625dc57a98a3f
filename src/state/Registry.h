#pragma once

#include "core/Clock.h"
#include "core/LocalClock.h"
#include "core/SettingsStore.h"
#include "data/AppDatabase.h"
#include "data/BlobReclaimer.h"
#include "data/BlobStore.h"
#include "data/ClipRepository.h"
#include "data/HistoryWatch.h"
#include "platform/ClipboardWatcher.h"
#include "platform/DnsSd.h"
#include "platform/KeyStore.h"
#include "protocol/NoiseKeyPair.h"
#include "state/HistoryActions.h"
#include "state/Observables.h"
#include "state/SettingsActions.h"
#include "sync/DiscoveryService.h"
#include "sync/PairedStore.h"
#include "sync/SyncService.h"

#include <QFuture>
#include <functional>
#include <memory>
#include <vector>

namespace brindle {

// The shared instances of the program: each is created on its first request, lives until the
// registry is disposed, and is disposed in the reverse order of creation.
class Registry : public QObject {
    Q_OBJECT
public:
    using WatcherFactory = std::function<std::unique_ptr<ClipboardWatcher>(Clock&)>;
    using KeyStoreFactory = std::function<std::unique_ptr<KeyStore>(const QString& dataDir, Clock&)>;
    using DnsSdFactory = std::function<std::unique_ptr<DnsSd>(Clock&)>;

    struct Inputs {
        QString deviceId;
        QString dataDir;
        SettingsStore* settingsStore = nullptr; // the one loaded at start-up
        Clock* clock = nullptr;
        WatcherFactory watcherFactory;
        KeyStoreFactory keyStoreFactory = {};
        // The sync engine's listener and timings; its clock is the registry's.
        SyncServiceOptions sync = {};
        // Without one there is no LAN discovery.
        DnsSdFactory dnsSdFactory = {};
        // The relay and its timings; its clock is the registry's.
        RelayClientOptions relay = {};
    };

    explicit Registry(Inputs inputs, QObject* parent = nullptr);
    ~Registry() override;

    // Runs every disposal action, newest instance first. Later requests create anew.
    void dispose();

    const QString& deviceId() const { return _inputs.deviceId; }
    const QString& dataDir() const { return _inputs.dataDir; }
    Clock& clock() const { return *_inputs.clock; }
    const SyncServiceOptions& syncOptions() const { return _inputs.sync; }
    SettingsStore& settingsStore() const;
    const AppSettings& appSettings() const { return settingsStore().settings(); }

    AppDatabase& database();
    LocalClock& localClock();
    // Comes with its blob reclaimer, so image files go as soon as the history lets go of them.
    ClipRepository& repository();
    BlobStore& blobStore();
    BlobReclaimer& blobReclaimer();
    ClipboardWatcher& clipboardWatcher();

    // This device's static key pair, read from the user's key store (made and stored there on
    // the first start) once and then kept. Throws, after logging why, when it cannot be had; a
    // later request tries again.
    QCoro::Task<NoiseKeyPair> keyPair();
    // The paired devices, loaded from their file on first request.
    PairedStore& pairedStore();
    // The name shown to peers: the host name.
    const QString& deviceName();
    // The sync engine, created and started once the key pair is there ("sync server start
    // failed: " is logged when it cannot start; it is yielded anyway). Throws when there is no
    // key pair. Disposal stops it, closing every link within kSyncStopLimit.
    QCoro::Task<SyncService*> syncService();
    static constexpr Millis kSyncStopLimit{2000};
    // LAN discovery, created and started once the sync engine is: it announces the engine's
    // listener. None when the platform has no DNS-SD facility. Throws as syncService() does.
    QCoro::Task<DiscoveryService*> discovery();
    // The sync engine with its relay client attached: devices on other networks meet it there.
    QCoro::Task<> relayBinding();
    // The sync engine once it has been created and started; null before.
    SyncService* startedSyncService() const { return _syncService.get(); }

    // The live history list for the current search text; replaced (and historyReplaced
    // emitted) whenever the search text changes.
    HistoryWatch& history();

    BlobRevisionNotifier& blobRevision() { return _blobRevision; }
    HistoryQueryNotifier& historyQuery() { return _historyQuery; }
    PanelPageNotifier& panelPage() { return _panelPage; }
    SettingsActions& settingsActions() { return _settingsActions; }
    HistoryActions& historyActions() { return _historyActions; }

signals:
    void historyReplaced();

private:
    // Creates the instance in `slot` on first request and records how to dispose of it.
    template <typename T, typename Make>
    T& lazy(std::unique_ptr<T>& slot, Make make, std::function<void(T&)> beforeRelease = {}) {
        if (!slot) {
            slot = make();
            // A replaced instance counts as created anew: its disposal moves to the end.
            std::erase_if(_disposers, [&slot](const auto& disposer) { return disposer.first == &slot; });
            _disposers.emplace_back(&slot, [&slot, beforeRelease] {
                if (slot && beforeRelease) {
                    beforeRelease(*slot);
                }
                slot.reset();
            });
        }
        return *slot;
    }

    Inputs _inputs;
    std::vector<std::pair<const void*, std::function<void()>>> _disposers;
    // Counts dispose() calls: a request that was waiting across one creates nothing when its
    // wait ends (a quit during start-up starts no sync engine).
    int _disposals = 0;

    std::unique_ptr<AppDatabase> _database;
    std::unique_ptr<LocalClock> _localClock;
    std::unique_ptr<ClipRepository> _repository;
    std::unique_ptr<BlobStore> _blobStore;
    std::unique_ptr<BlobReclaimer> _blobReclaimer;
    std::unique_ptr<ClipboardWatcher> _clipboardWatcher;
    std::unique_ptr<QFuture<NoiseKeyPair>> _keyPair;
    std::unique_ptr<PairedStore> _pairedStore;
    std::unique_ptr<QString> _deviceName;
    std::unique_ptr<SyncService> _syncService;
    std::unique_ptr<DnsSd> _dnsSd;
    std::unique_ptr<DiscoveryService> _discovery;
    std::unique_ptr<HistoryWatch> _history;

    BlobRevisionNotifier _blobRevision;
    HistoryQueryNotifier _historyQuery;
    PanelPageNotifier _panelPage;
    SettingsActions _settingsActions{*this};
    HistoryActions _historyActions{*this};
};

} // namespace brindle
