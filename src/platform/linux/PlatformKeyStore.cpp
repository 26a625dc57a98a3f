#include "platform/KeyStore.h"

namespace brindle {

std::unique_ptr<KeyStore> createPlatformKeyStore(const QString&, Clock&) {
    throw KeyStoreUnavailable(QStringLiteral("no key store yet"));
}

} // namespace brindle
