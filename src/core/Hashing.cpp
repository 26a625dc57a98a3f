/*
 * Computes SHA-256 through OpenSSL, in one call or piece by piece, and draws random bytes from
 * libsodium. Failures that the libraries report become exceptions, so callers have no status to
 * check.
 */
#include "core/Hashing.h"

#include "core/Errors.h"

#include <openssl/evp.h>
#include <sodium.h>

namespace brindle {

void ensureSodium() {
    // A static is initialised once even when several threads arrive together. sodium_init()
    // returns 1 if the library was already set up, hence >= 0; a failure is remembered and throws
    // on each later call.
    static const bool ready = sodium_init() >= 0;
    if (!ready) {
        throw Error(QStringLiteral("libsodium failed to initialise"));
    }
}

namespace {

constexpr int kSha256Bytes = 32;

[[noreturn]] void hashFailed() {
    throw Error(QStringLiteral("SHA-256 failed"));
}

} // namespace

QByteArray sha256(QByteArrayView bytes) {
    QByteArray digest(kSha256Bytes, Qt::Uninitialized);
    if (EVP_Digest(bytes.data(), size_t(bytes.size()), reinterpret_cast<unsigned char*>(digest.data()),
                   nullptr, EVP_sha256(), nullptr) != 1) {
        hashFailed();
    }
    return digest;
}

QString sha256Hex(QByteArrayView bytes) {
    // The 32 digest bytes become 64 hex characters.
    return QString::fromLatin1(sha256(bytes).toHex());
}

void Sha256Stream::Free::operator()(evp_md_ctx_st* context) const {
    EVP_MD_CTX_free(context);
}

Sha256Stream::Sha256Stream() : _context(EVP_MD_CTX_new()) {
    if (!_context || EVP_DigestInit_ex(_context.get(), EVP_sha256(), nullptr) != 1) {
        hashFailed();
    }
}

Sha256Stream::~Sha256Stream() = default;
// A moved-from stream has no context left; it may only be destroyed or assigned to.
Sha256Stream::Sha256Stream(Sha256Stream&&) noexcept = default;
Sha256Stream& Sha256Stream::operator=(Sha256Stream&&) noexcept = default;

void Sha256Stream::add(QByteArrayView bytes) {
    if (EVP_DigestUpdate(_context.get(), bytes.data(), size_t(bytes.size())) != 1) {
        hashFailed();
    }
}

QString Sha256Stream::finishHex() {
    QByteArray digest(kSha256Bytes, Qt::Uninitialized);
    if (EVP_DigestFinal_ex(_context.get(), reinterpret_cast<unsigned char*>(digest.data()), nullptr) != 1) {
        hashFailed();
    }
    return QString::fromLatin1(digest.toHex());
}

QByteArray secureRandomBytes(qsizetype count) {
    ensureSodium();
    QByteArray out(count, Qt::Uninitialized);
    // `count` must not be negative, as the cast would turn it into a huge length.
    randombytes_buf(out.data(), static_cast<size_t>(count));
    return out;
}

} // namespace brindle
