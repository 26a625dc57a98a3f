#include "core/Hashing.h"

#include "core/Errors.h"

#include <sodium.h>

namespace brindle {

void ensureSodium() {
    static const bool ready = sodium_init() >= 0;
    if (!ready) {
        throw Error(QStringLiteral("libsodium failed to initialise"));
    }
}

QByteArray sha256(QByteArrayView bytes) {
    ensureSodium();
    QByteArray digest(crypto_hash_sha256_BYTES, Qt::Uninitialized);
    crypto_hash_sha256(reinterpret_cast<unsigned char*>(digest.data()),
                       reinterpret_cast<const unsigned char*>(bytes.data()),
                       static_cast<unsigned long long>(bytes.size()));
    return digest;
}

QString sha256Hex(QByteArrayView bytes) {
    return QString::fromLatin1(sha256(bytes).toHex());
}

Sha256Stream::Sha256Stream() {
    ensureSodium();
    crypto_hash_sha256_init(&_state);
}

void Sha256Stream::add(QByteArrayView bytes) {
    crypto_hash_sha256_update(&_state, reinterpret_cast<const unsigned char*>(bytes.data()),
                              static_cast<unsigned long long>(bytes.size()));
}

QString Sha256Stream::finishHex() {
    QByteArray digest(crypto_hash_sha256_BYTES, Qt::Uninitialized);
    crypto_hash_sha256_final(&_state, reinterpret_cast<unsigned char*>(digest.data()));
    return QString::fromLatin1(digest.toHex());
}

QByteArray secureRandomBytes(qsizetype count) {
    ensureSodium();
    QByteArray out(count, Qt::Uninitialized);
    randombytes_buf(out.data(), static_cast<size_t>(count));
    return out;
}

} // namespace brindle
