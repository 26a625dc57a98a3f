#include "sync/PairingCode.h"

#include <gtest/gtest.h>

using namespace brindle;

namespace {
const QString kIdA = QStringLiteral("01hzy3k8pq2m9v7c5d4x6b1n0t");
const QString kIdB = QStringLiteral("01hzy3k8pq2m9v7c5d4x6b1n0s");
const QString kKeyA = QStringLiteral("8f").repeated(32);
const QString kKeyB = QStringLiteral("3c").repeated(16) + QStringLiteral("D1").repeated(16);
} // namespace

// Both devices show the same code whichever of them dialled, and the case of the keys does not
// matter; the value is the one a companion app computes from the same label.
TEST(PairingCode, IsTheSameOnBothDevices) {
    const QString code = pairingCode(kIdA, kIdB, kKeyA, kKeyB);
    // SHA-256 of "BPAIR|…0s|…0t|3c…d1|8f…8f" begins 7a ab 5c: 0x7aab5c mod 1,000,000.
    EXPECT_EQ(code, QStringLiteral("039260"));
    EXPECT_EQ(pairingCode(kIdB, kIdA, kKeyB, kKeyA), code);
    EXPECT_EQ(pairingCode(kIdA, kIdB, kKeyA.toUpper(), kKeyB.toLower()), code);
    EXPECT_NE(pairingCode(kIdA, kIdB, kKeyA, kKeyA), code);
}

// The first three bytes of the digest, as a big-endian number modulo 1,000,000, in six digits.
TEST(PairingCode, TakesSixDigitsFromTheDigest) {
    const struct {
        const char* name;
        QByteArray prefix;
        const char* code;
    } cases[] = {
        {"small number padded with zeros", QByteArray::fromHex("00002a"), "000042"},
        {"exactly one million", QByteArray::fromHex("0f4240"), "000000"},
        {"largest three bytes", QByteArray::fromHex("ffffff"), "777215"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray digest = c.prefix + QByteArray(29, '\xee');
        EXPECT_EQ(pairingCodeFromDigest(digest), QString::fromLatin1(c.code));
    }
}
