#pragma once

#include "platform/KeyStore.h"
#include "platform/win32/DpapiFileStore.h"

namespace brindle {

// Secrets sealed for the Windows user in a folder of the data directory, behind the platform
// interface. The store never reports itself locked: the user's logon opens it.
class DpapiKeyStore : public KeyStore {
public:
    explicit DpapiKeyStore(const QString& folder) : _store(folder.toStdU16String()) {}

    QCoro::Task<KeyStoreRead> read(QString name) override;
    QCoro::Task<void> write(QString name, QByteArray value) override;

private:
    DpapiFileStore _store;
};

} // namespace brindle
