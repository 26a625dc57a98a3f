#pragma once

#include "platform/KeyStore.h"
#include "protocol/NoiseKeyPair.h"

#include <qcoro/qcorotask.h>

namespace brindle {

// The key store holds a key but is locked and could not be unlocked.
class KeyStoreLocked : public KeyStoreError {
public:
    using KeyStoreError::KeyStoreError;
};

// Keeps this device's long-lived static key pair in the user's key store.
class IdentityStore {
public:
    static constexpr auto kEntryName = "kestrel.noise.privkey";

    explicit IdentityStore(KeyStore& store) : _store(store) {}

    // The device's key pair, created and stored on first use. Throws KeyStoreError (KeyStoreLocked
    // for a locked store) and FormatError for a stored value that is not hex; in neither case is a
    // new key made, since a new identity unpairs every device.
    QCoro::Task<NoiseKeyPair> ensureKeys();

private:
    KeyStore& _store;
};

} // namespace brindle
