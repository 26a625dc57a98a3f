/*
 * Wires the shared services together. Most accessors pass a factory to lazy, and the factories
 * call other accessors for what they need, so asking for the repository also brings up the
 * database and the local clock. A changed history query drops the current watch, and the next
 * history() call builds one for the new text.
 */
#include "state/Registry.h"

#include "core/Errors.h"
#include "core/Files.h"

namespace brindle {

Registry::Registry(Inputs inputs, QObject* parent) : QObject(parent), _inputs(std::move(inputs)) {
    connect(&_historyQuery, &HistoryQueryNotifier::changed, this, [this] {
        // The old watch goes before the signal, so a slot that calls history() gets the new one.
        if (_history) {
            _history.reset();
            emit historyReplaced();
        }
    });
}

Registry::~Registry() {
    dispose();
}

void Registry::dispose() {
    ++_disposals;
    // Works from the back of the list and removes each disposer before running it, so a repeated
    // dispose(), as from the destructor, does not run it twice.
    while (!_disposers.empty()) {
        const auto disposer = std::move(_disposers.back().second);
        _disposers.pop_back();
        disposer();
    }
}

SettingsStore& Registry::settingsStore() const {
    if (!_inputs.settingsStore) {
        throw Error(QStringLiteral("registry has no settings store"));
    }
    return *_inputs.settingsStore;
}

AppDatabase& Registry::database() {
    return lazy(_database, [this] {
        return std::make_unique<AppDatabase>(
            joinPath(dataDir(), QString::fromLatin1(AppDatabase::kFileName)));
    });
}

LocalClock& Registry::localClock() {
    return lazy(_localClock, [this] { return std::make_unique<LocalClock>(clock(), deviceId()); });
}

ClipRepository& Registry::repository() {
    ClipRepository& repository = lazy(_repository, [this] {
        return std::make_unique<ClipRepository>(
            database(), localClock(), [this] { return appSettings().retentionPolicy(); }, clock());
    });
    // Made along with the repository because blobReclaimer() relies on this pointer being set once
    // repository() returns.
    lazy(_blobReclaimer,
         [this, &repository] { return std::make_unique<BlobReclaimer>(repository, blobStore()); });
    return repository;
}

BlobReclaimer& Registry::blobReclaimer() {
    repository();
    return *_blobReclaimer;
}

BlobStore& Registry::blobStore() {
    return lazy(_blobStore,
                [this] { return std::make_unique<BlobStore>(joinPath(dataDir(), QStringLiteral("blobs"))); });
}

ClipboardWatcher& Registry::clipboardWatcher() {
    return lazy<ClipboardWatcher>(
        _clipboardWatcher,
        [this] {
            // Checked inside the factory, so a missing watcher fails on first use and not when the
            // registry is built.
            if (!_inputs.watcherFactory) {
                throw Error(QStringLiteral("no clipboard watcher on this platform"));
            }
            return _inputs.watcherFactory(clock());
        },
        [](ClipboardWatcher& watcher) { watcher.dispose(); });
}

} // namespace brindle

namespace brindle {

HistoryWatch& Registry::history() {
    return lazy(_history, [this] {
        // A query of spaces alone counts as no query.
        const QString query = _historyQuery.value().trimmed();
        return repository().watchHistory(query.isEmpty() ? std::nullopt : std::optional<QString>(query));
    });
}

} // namespace brindle
