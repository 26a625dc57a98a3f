/*
 * Builds the Linux key store from the Secret Service store and a file store under "keys" in the
 * data folder, handing both to RememberedKeyStore.
 */
#include "core/Files.h"
#include "platform/KeyStore.h"
#include "platform/linux/FileKeyStore.h"
#include "platform/linux/RememberedKeyStore.h"
#include "platform/linux/SecretServiceKeyStore.h"

namespace brindle {

std::unique_ptr<KeyStore> createPlatformKeyStore(const QString& dataDir, Clock& clock) {
    return std::make_unique<RememberedKeyStore>(
        dataDir, std::make_unique<SecretServiceKeyStore>(clock),
        std::make_unique<FileKeyStore>(joinPath(dataDir, QStringLiteral("keys"))));
}

} // namespace brindle
