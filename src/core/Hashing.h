#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <sodium.h>

namespace brindle {

// Initialises libsodium once; every user of its functions calls this first.
void ensureSodium();

QByteArray sha256(QByteArrayView bytes);
// Lower-case hex SHA-256: how content is named everywhere.
QString sha256Hex(QByteArrayView bytes);

// SHA-256 of bytes that come in pieces.
class Sha256Stream {
public:
    Sha256Stream();
    void add(QByteArrayView bytes);
    // Lower-case hex of everything added; the stream is spent.
    QString finishHex();

private:
    crypto_hash_sha256_state _state;
};

// `count` bytes from the cryptographically secure source.
QByteArray secureRandomBytes(qsizetype count);

} // namespace brindle
