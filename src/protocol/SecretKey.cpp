/*
 * Copies in a key after checking its length, compares keys in constant time and wipes them on
 * destruction.
 */
#include "protocol/SecretKey.h"

#include "core/Errors.h"
#include "core/Hashing.h"

#include <cstring>
#include <sodium.h>

namespace brindle {

SecretKey::SecretKey(QByteArrayView bytes) {
    if (bytes.size() != kSize) {
        throw ArgumentError(QStringLiteral("key must be 32 bytes"));
    }
    std::memcpy(_bytes.data(), bytes.data(), kSize);
}

SecretKey::~SecretKey() {
    // Unlike a plain memset on a dying object, sodium_memzero is not optimised away.
    sodium_memzero(_bytes.data(), _bytes.size());
}

bool SecretKey::operator==(const SecretKey& other) const {
    ensureSodium();
    return sodium_memcmp(_bytes.data(), other._bytes.data(), kSize) == 0;
}

} // namespace brindle
