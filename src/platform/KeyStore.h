#pragma once

#include "core/Clock.h"
#include "core/Errors.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <qcoro/qcorotask.h>

namespace brindle {

// The store failed, refused, or did not answer in time.
class KeyStoreError : public Error {
public:
    using Error::Error;
};

// No store of this kind answers here (no session bus, or nobody on it offers the service).
class KeyStoreUnavailable : public KeyStoreError {
public:
    using KeyStoreError::KeyStoreError;
};

// What a read found. A locked store may well hold the secret, so `locked` must never be taken
// for `missing`.
struct KeyStoreRead {
    enum class State { found, missing, locked };

    State state = State::missing;
    QByteArray value; // only when found

    static KeyStoreRead found(QByteArray value) { return {State::found, std::move(value)}; }
    static KeyStoreRead missing() { return {State::missing, {}}; }
    static KeyStoreRead locked() { return {State::locked, {}}; }
};

// The user's secure store of named secrets.
class KeyStore {
public:
    virtual ~KeyStore() = default;

    // The secret stored under `name`. Throws KeyStoreError when the store fails or does not
    // answer in time.
    virtual QCoro::Task<KeyStoreRead> read(QString name) = 0;
    // Stores `value` under `name`, replacing any earlier value. Throws KeyStoreError.
    virtual QCoro::Task<void> write(QString name, QByteArray value) = 0;
};

// This platform's key store for the data directory `dataDir`: the desktop's secret store when
// one answers, otherwise a file only the user can read; it remembers which one holds the key.
std::unique_ptr<KeyStore> createPlatformKeyStore(const QString& dataDir, Clock& clock);

} // namespace brindle
