/*
 * Puts the file store behind the coroutine interface, converting Qt types to standard ones and
 * turning standard exceptions into KeyStoreError. Neither coroutine awaits anything, so the
 * store's work runs on the calling thread without a pause.
 */
#include "platform/win32/qt/DpapiKeyStore.h"

#include "core/Files.h"

namespace brindle {

QCoro::Task<KeyStoreRead> DpapiKeyStore::read(QString name) {
    try {
        const auto value = _store.read(name.toStdString());
        // An absent entry is an ordinary result here, not an error.
        co_return value ? KeyStoreRead::found(QByteArray::fromStdString(*value)) : KeyStoreRead::missing();
    } catch (const std::exception& e) {
        throw KeyStoreError(QString::fromUtf8(e.what()));
    }
}

QCoro::Task<void> DpapiKeyStore::write(QString name, QByteArray value) {
    try {
        _store.write(name.toStdString(), value.toStdString());
    } catch (const std::exception& e) {
        throw KeyStoreError(QString::fromUtf8(e.what()));
    }
    co_return;
}

std::unique_ptr<KeyStore> createPlatformKeyStore(const QString& dataDir, Clock&) {
    return std::make_unique<DpapiKeyStore>(joinPath(dataDir, QStringLiteral("keys")));
}

} // namespace brindle
