#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace brindle {

// Initialises libsodium once; every user of its functions calls this first.
void ensureSodium();

QByteArray sha256(QByteArrayView bytes);
// Lower-case hex SHA-256: how content is named everywhere.
QString sha256Hex(QByteArrayView bytes);

// `count` bytes from the cryptographically secure source.
QByteArray secureRandomBytes(qsizetype count);

} // namespace brindle
