#pragma once

#include "platform/KeyStore.h"

namespace brindle {

// Secrets as files in a folder only the user may enter (0700), each readable by the user only
// (0600): the key store of last resort, where no Secret Service answers.
class FileKeyStore : public KeyStore {
public:
    explicit FileKeyStore(QString folder) : _folder(std::move(folder)) {}

    QCoro::Task<KeyStoreRead> read(QString name) override;
    QCoro::Task<void> write(QString name, QByteArray value) override;

    // Whether a secret is stored under `name`.
    bool holds(const QString& name) const;

private:
    QString _path(const QString& name) const;

    QString _folder;
};

} // namespace brindle
