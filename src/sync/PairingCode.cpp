/*
 * Derives the pairing code by hashing a label, both IDs and both keys with SHA-256. The IDs and
 * the keys are each sorted, so the two devices build the same text although local and peer are
 * swapped between them.
 */
#include "sync/PairingCode.h"

#include "core/Hashing.h"

#include <algorithm>
#include <utility>

namespace brindle {

QString pairingCode(const QString& localId, const QString& peerId, const QString& localPubHex,
                    const QString& peerPubHex) {
    const auto [lowId, highId] = std::minmax(localId, peerId);
    // minmax yields references: the lower-cased keys must outlive them.
    const QString localKey = localPubHex.toLower();
    const QString peerKey = peerPubHex.toLower();
    const auto [lowKey, highKey] = std::minmax(localKey, peerKey);
    const QString text =
        QLatin1String(kPairingLabel) + lowId + u'|' + highId + u'|' + lowKey + u'|' + highKey;
    return pairingCodeFromDigest(sha256(text.toUtf8()));
}

QString pairingCodeFromDigest(QByteArrayView digest) {
    const auto byte = [&digest](int i) {
        // A char may be signed: without the step through uint8_t, 0xFF would widen to 0xFFFFFFFF.
        return static_cast<std::uint32_t>(static_cast<std::uint8_t>(digest[i]));
    };
    // Needs a digest of at least three bytes. 0x0F 0x42 0x47 gives 1,000,007, so the code is
    // "000007", zeros included.
    const std::uint32_t n = byte(0) << 16 | byte(1) << 8 | byte(2);
    return QStringLiteral("%1").arg(n % 1'000'000, 6, 10, QLatin1Char('0'));
}

} // namespace brindle
