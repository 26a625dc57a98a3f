// The registry's identity instances: the key pair, the paired devices and the device name.
#include "core/Log.h"
#include "state/Registry.h"
#include "sync/IdentityStore.h"

#include <QPromise>
#include <QSysInfo>
#include <qcoro/qcorofuture.h>

namespace brindle {
namespace {

// Fills `promise` with the key pair. Holds the store itself, so a registry disposed meanwhile
// leaves it nothing dangling.
QCoro::Task<> loadKeyPair(std::shared_ptr<QPromise<NoiseKeyPair>> promise, std::shared_ptr<KeyStore> store) {
    try {
        IdentityStore identities(*store);
        auto loading = identities.ensureKeys();
        promise->addResult(co_await loading);
    } catch (...) {
        logLine(QStringLiteral("key pair unavailable, sync stays off: ") +
                errorText(std::current_exception()));
        promise->setException(std::current_exception());
    }
    promise->finish();
}

} // namespace

QCoro::Task<NoiseKeyPair> Registry::keyPair() {
    if (_keyPair && _keyPair->isFinished() && _keyPair->resultCount() == 0) {
        _keyPair.reset(); // the last attempt failed: try again
    }
    QFuture<NoiseKeyPair> future = lazy(_keyPair, [this] {
        if (!_inputs.keyStoreFactory) {
            throw Error(QStringLiteral("no key store on this platform"));
        }
        std::shared_ptr<KeyStore> store = _inputs.keyStoreFactory(dataDir(), clock());
        auto promise = std::make_shared<QPromise<NoiseKeyPair>>();
        promise->start();
        auto future = std::make_unique<QFuture<NoiseKeyPair>>(promise->future());
        loadKeyPair(promise, std::move(store));
        return future;
    });
    co_return co_await future;
}

PairedStore& Registry::pairedStore() {
    return lazy(_pairedStore, [this] {
        auto store = std::make_unique<PairedStore>(dataDir());
        store->load();
        return store;
    });
}

const QString& Registry::deviceName() {
    return lazy(_deviceName, [] { return std::make_unique<QString>(QSysInfo::machineHostName()); });
}

} // namespace brindle
