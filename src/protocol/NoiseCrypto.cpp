/*
 * Wraps libsodium's X25519, HMAC-SHA-256 and ChaCha20-Poly1305 in functions that take Qt byte
 * views and return owned results. Each public function calls ensureSodium() before it uses the
 * library. Inputs of the wrong size throw ArgumentError, while a refused public key or a tag that
 * does not verify comes back as an empty optional, which the caller turns into its own error.
 */
#include "protocol/NoiseCrypto.h"

#include "core/Errors.h"
#include "core/Hashing.h"

#include <sodium.h>

namespace brindle::noiseCrypto {
namespace {

const unsigned char* bytes(QByteArrayView view) {
    return reinterpret_cast<const unsigned char*>(view.data());
}

unsigned long long length(QByteArrayView view) {
    return static_cast<unsigned long long>(view.size());
}

void requireSize(QByteArrayView view, qsizetype size, const char* what) {
    if (view.size() != size) {
        throw ArgumentError(QStringLiteral("%1 must be %2 bytes").arg(QLatin1String(what)).arg(size));
    }
}

} // namespace

std::optional<SecretKey> x25519(const SecretKey& scalar, QByteArrayView publicKey) {
    ensureSodium();
    // libsodium gets a bare pointer and reads 32 bytes from it, so a shorter view would be read
    // past its end.
    requireSize(publicKey, crypto_scalarmult_BYTES, "public key");
    SecretKey shared;
    // libsodium refuses low-order points and all-zero results with -1: both mean the same thing here.
    if (crypto_scalarmult(shared.data(), scalar.data(), bytes(publicKey)) != 0) {
        return std::nullopt;
    }
    return shared;
}

QByteArray x25519Base(const SecretKey& scalar) {
    ensureSodium();
    QByteArray publicKey(crypto_scalarmult_BYTES, Qt::Uninitialized);
    crypto_scalarmult_base(reinterpret_cast<unsigned char*>(publicKey.data()), scalar.data());
    return publicKey;
}

SecretKey hmacSha256(QByteArrayView key, QByteArrayView data) {
    ensureSodium();
    crypto_auth_hmacsha256_state state;
    // The multi-part calls accept a key of any length; the one-shot libsodium function takes a
    // fixed 32-byte key.
    crypto_auth_hmacsha256_init(&state, bytes(key), static_cast<size_t>(key.size()));
    crypto_auth_hmacsha256_update(&state, bytes(data), length(data));
    SecretKey out;
    crypto_auth_hmacsha256_final(&state, out.data());
    // The state is derived from the key, so it is wiped before the stack memory is reused.
    sodium_memzero(&state, sizeof state);
    return out;
}

QByteArray aeadEncrypt(const SecretKey& key, QByteArrayView nonce, QByteArrayView ad,
                       QByteArrayView plaintext) {
    ensureSodium();
    requireSize(nonce, kNonceSize, "nonce");
    // The tag is appended: 100 bytes of plaintext give 116 sealed bytes.
    QByteArray sealed(plaintext.size() + kTagSize, Qt::Uninitialized);
    crypto_aead_chacha20poly1305_ietf_encrypt(reinterpret_cast<unsigned char*>(sealed.data()), nullptr,
                                              bytes(plaintext), length(plaintext), bytes(ad), length(ad),
                                              nullptr, bytes(nonce), key.data());
    return sealed;
}

std::optional<QByteArray> aeadDecrypt(const SecretKey& key, QByteArrayView nonce, QByteArrayView ad,
                                      QByteArrayView sealed) {
    ensureSodium();
    requireSize(nonce, kNonceSize, "nonce");
    // Must precede the subtraction below, which could otherwise give a negative size. Exactly 16
    // bytes is allowed and stands for an empty plaintext.
    if (sealed.size() < kTagSize) {
        throw ArgumentError(QStringLiteral("ciphertext shorter than MAC tag"));
    }
    QByteArray plaintext(sealed.size() - kTagSize, Qt::Uninitialized);
    if (crypto_aead_chacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char*>(plaintext.data()), nullptr,
                                                  nullptr, bytes(sealed), length(sealed), bytes(ad),
                                                  length(ad), bytes(nonce), key.data()) != 0) {
        // The buffer is dropped here, so no unverified bytes reach the caller.
        return std::nullopt;
    }
    return plaintext;
}

} // namespace brindle::noiseCrypto
