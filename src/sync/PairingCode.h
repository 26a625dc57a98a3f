#pragma once

#include <QByteArrayView>
#include <QString>

namespace brindle {

// Starts the text that the pairing code hashes; every device that is to pair with this one,
// companion apps included, must use the same label.
inline constexpr auto kPairingLabel = "BPAIR|";

// The six-digit code both users compare before a new device is trusted. The same on both
// devices, whichever of them dialled.
QString pairingCode(const QString& localId, const QString& peerId, const QString& localPubHex,
                    const QString& peerPubHex);

// The code for a SHA-256 digest: its first three bytes as a big-endian number, modulo 1,000,000,
// in six digits.
QString pairingCodeFromDigest(QByteArrayView digest);

} // namespace brindle
