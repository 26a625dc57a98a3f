#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <memory>

struct evp_md_ctx_st;

namespace brindle {

// Initialises libsodium once; every user of its functions calls this first.
void ensureSodium();

// SHA-256 comes from OpenSSL, which uses the processor's SHA instructions where it has them:
// seven times as fast as libsodium's on a 50 MiB image, which both sides of a transfer hash whole.
QByteArray sha256(QByteArrayView bytes);
// Lower-case hex SHA-256: how content is named everywhere.
QString sha256Hex(QByteArrayView bytes);

// SHA-256 of bytes that come in pieces.
class Sha256Stream {
public:
    Sha256Stream();
    ~Sha256Stream();
    Sha256Stream(Sha256Stream&&) noexcept;
    Sha256Stream& operator=(Sha256Stream&&) noexcept;
    void add(QByteArrayView bytes);
    // Lower-case hex of everything added; the stream is spent.
    QString finishHex();

private:
    struct Free {
        void operator()(evp_md_ctx_st* context) const;
    };
    std::unique_ptr<evp_md_ctx_st, Free> _context;
};

// `count` bytes from the cryptographically secure source.
QByteArray secureRandomBytes(qsizetype count);

} // namespace brindle
