#pragma once

#include "protocol/SecretKey.h"

#include <optional>

// The primitives under the handshake, thin over libsodium.
namespace brindle::noiseCrypto {

constexpr qsizetype kTagSize = 16;
constexpr qsizetype kNonceSize = 12;

// X25519(scalar, u); none when the result is all zeros (a low-order point).
std::optional<SecretKey> x25519(const SecretKey& scalar, QByteArrayView publicKey);
// X25519(scalar, 9).
QByteArray x25519Base(const SecretKey& scalar);

// HMAC-SHA-256 with a key of any length.
SecretKey hmacSha256(QByteArrayView key, QByteArrayView data);

// ChaCha20-Poly1305 (IETF): ciphertext followed by the 16-byte tag.
QByteArray aeadEncrypt(const SecretKey& key, QByteArrayView nonce, QByteArrayView ad,
                       QByteArrayView plaintext);
// The plaintext, or none when the tag does not verify. `sealed` must hold at least the tag.
std::optional<QByteArray> aeadDecrypt(const SecretKey& key, QByteArrayView nonce, QByteArrayView ad,
                                      QByteArrayView sealed);

} // namespace brindle::noiseCrypto
