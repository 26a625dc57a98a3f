/*
 * Rebuilds the device's key pair from the private key in the key store, or generates and stores a
 * new one. ensureKeys() rules out a locked store before it judges the value, and writes only when
 * the read gave no usable key.
 */
#include "sync/IdentityStore.h"

#include "core/Errors.h"
#include "protocol/NoiseException.h"
#include "protocol/NoiseKeys.h"

#include <algorithm>
#include <cctype>

namespace brindle {
namespace {

constexpr qsizetype kHexLength = 64;

QByteArray strictFromHex(const QByteArray& text) {
    // QByteArray::fromHex skips characters that are not hex digits, so without this check a
    // damaged value would decode to fewer bytes.
    const bool hex = std::all_of(text.begin(), text.end(),
                                 [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
    if (!hex) {
        throw FormatError(QStringLiteral("the stored private key is not hexadecimal"));
    }
    return QByteArray::fromHex(text);
}

} // namespace

QCoro::Task<NoiseKeyPair> IdentityStore::ensureKeys() {
    auto reading = _store.read(QString::fromLatin1(kEntryName));
    const KeyStoreRead stored = co_await reading;
    if (stored.state == KeyStoreRead::State::locked) {
        throw KeyStoreLocked(QStringLiteral("the keyring is locked and could not be unlocked"));
    }
    if (stored.state == KeyStoreRead::State::found && stored.value.size() == kHexLength) {
        try {
            co_return NoiseKeys::fromSeed(strictFromHex(stored.value));
        } catch (const NoiseException&) {
            // Not a usable key: replaced below, like a value of the wrong length.
        }
    }
    NoiseKeyPair keys = NoiseKeys::generate();
    auto writing = _store.write(QString::fromLatin1(kEntryName), keys.privateKey.toByteArray().toHex());
    // Awaited before returning, so an exception from the write reaches the caller instead of a key
    // pair that was not stored.
    co_await writing;
    co_return keys;
}

} // namespace brindle
