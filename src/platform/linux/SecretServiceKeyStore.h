#pragma once

#include "platform/KeyStore.h"

namespace brindle {

// Secrets in the default collection of the desktop's Secret Service (a keyring daemon) on the
// session bus. Every call gives up after `timeout`, so a hung service cannot hold
// the program up. A locked item or collection is unlocked when the service can (it may ask the
// user); when it cannot, a read says `locked` instead of `missing`.
class SecretServiceKeyStore : public KeyStore {
public:
    static constexpr Millis kDefaultTimeout{3000};

    explicit SecretServiceKeyStore(Clock& clock, Millis timeout = kDefaultTimeout)
        : _clock(clock), _timeout(timeout) {}

    // Throws KeyStoreUnavailable when nobody offers the service on the bus.
    QCoro::Task<KeyStoreRead> read(QString name) override;
    QCoro::Task<void> write(QString name, QByteArray value) override;

private:
    Clock& _clock;
    Millis _timeout;
};

} // namespace brindle
