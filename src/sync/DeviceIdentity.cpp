/*
 * Renders public keys as hex text, in full or as a short fingerprint.
 */
#include "sync/DeviceIdentity.h"

#include "core/Hashing.h"

#include <QStringList>

namespace brindle {

QString DeviceIdentity::pubHex() const {
    return QString::fromLatin1(keys.publicKey.toHex());
}

QString keyFingerprint(const QString& pubHex) {
    // Hashes the decoded key bytes, not the hex text, so letter case in pubHex does not change the
    // fingerprint.
    const QString digest = sha256Hex(QByteArray::fromHex(pubHex.toLatin1())).left(16);
    QStringList groups;
    for (int i = 0; i < digest.size(); i += 4) {
        groups << digest.mid(i, 4);
    }
    return groups.join(u' ');
}

} // namespace brindle
