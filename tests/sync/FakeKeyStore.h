#pragma once

#include "platform/KeyStore.h"

#include <QHash>
#include <optional>

namespace brindle::test {

// A key store in memory that can also be locked or broken.
class FakeKeyStore : public KeyStore {
public:
    QHash<QString, QByteArray> entries;
    bool locked = false;
    std::optional<QString> failure; // every call throws KeyStoreError with this text
    int writes = 0;

    QCoro::Task<KeyStoreRead> read(QString name) override {
        if (failure) {
            throw KeyStoreError(*failure);
        }
        if (locked) {
            co_return KeyStoreRead::locked();
        }
        co_return entries.contains(name) ? KeyStoreRead::found(entries.value(name)) : KeyStoreRead::missing();
    }

    QCoro::Task<void> write(QString name, QByteArray value) override {
        if (failure || locked) {
            throw KeyStoreError(failure.value_or(QStringLiteral("locked")));
        }
        ++writes;
        entries.insert(name, value);
        co_return;
    }
};

} // namespace brindle::test
