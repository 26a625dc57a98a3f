/*
 * Checks how a device's Noise key pair is created, read back, replaced or refused, and how its
 * public half is written out. Each IdentityStore test hands a fresh FakeKeyStore to an
 * IdentityStore, awaits ensureKeys(), and judges the outcome by the keys or exception it gets and
 * by the store's entries and write counter. The counter separates a key that was read from one
 * that was made again.
 */
#include "sync/DeviceIdentity.h"

#include "FakeKeyStore.h"
#include "protocol/NoiseKeys.h"
#include "support/Await.h"
#include "sync/IdentityStore.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace brindle;
using namespace brindle::test;

namespace {
const QString kEntry = QStringLiteral("kestrel.noise.privkey");
const QRegularExpression kLowerHex64(QStringLiteral("^[0-9a-f]{64}$"));
// 16 characters repeated 4 times give 64, the hex form of a 32-byte key; the letters in it make
// the upper-case variant differ.
const QByteArray kSeedHex = QByteArray("0123456789abcdef").repeated(4);
} // namespace

// The first start stores 64 lower-case hex characters; the next start reads the same key back.
TEST(IdentityStore, MakesTheKeyOnceAndKeepsIt) {
    FakeKeyStore store;
    const NoiseKeyPair first = await(IdentityStore(store).ensureKeys());
    const QString stored = QString::fromLatin1(store.entries.value(kEntry));
    EXPECT_TRUE(kLowerHex64.match(stored).hasMatch()) << stored.toStdString();
    // A new IdentityStore is used here, so the equal key can only have come from the store.
    EXPECT_EQ(await(IdentityStore(store).ensureKeys()).publicKey, first.publicKey);
    EXPECT_EQ(store.writes, 1);
}

// What becomes of each kind of stored value.
TEST(IdentityStore, ReadsOrReplacesTheStoredValue) {
    // A wrong length leads to a new key, while the right length with a bad digit throws: 63
    // characters plus "g" make 64.
    enum class Outcome { kept, replaced, fails };
    const struct {
        const char* name;
        QByteArray stored;
        Outcome outcome;
    } cases[] = {
        {"64 hex characters", kSeedHex, Outcome::kept},
        {"upper-case hex", kSeedHex.toUpper(), Outcome::kept},
        {"63 characters: a new key, peers pair again", kSeedHex.left(63), Outcome::replaced},
        {"65 characters", kSeedHex + "0", Outcome::replaced},
        {"64 characters that are not hex", kSeedHex.left(63) + "g", Outcome::fails},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeKeyStore store;
        // Filling the entries directly leaves the write counter at 0, so later counts are
        // ensureKeys() alone.
        store.entries.insert(kEntry, c.stored);
        IdentityStore identities(store);
        if (c.outcome == Outcome::fails) {
            EXPECT_THROW(await(identities.ensureKeys()), FormatError);
            EXPECT_EQ(store.entries.value(kEntry), c.stored);
            continue;
        }
        const NoiseKeyPair keys = await(identities.ensureKeys());
        if (c.outcome == Outcome::kept) {
            // fromHex() takes either case, so the upper-case entry must yield the same key as the
            // lower-case seed.
            EXPECT_EQ(keys.publicKey, NoiseKeys::fromSeed(QByteArray::fromHex(kSeedHex)).publicKey);
            EXPECT_EQ(store.writes, 0);
        } else {
            EXPECT_EQ(store.entries.value(kEntry), keys.privateKey.toByteArray().toHex());
            EXPECT_EQ(store.writes, 1);
        }
    }
}

// A store that is locked or failing yields no key and is never written: a new identity would
// silently unpair every device.
TEST(IdentityStore, NeverReplacesAKeyItCouldNotRead) {
    FakeKeyStore locked;
    locked.locked = true;
    EXPECT_THROW(await(IdentityStore(locked).ensureKeys()), KeyStoreLocked);
    FakeKeyStore failing;
    failing.failure = QStringLiteral("no answer");
    EXPECT_THROW(await(IdentityStore(failing).ensureKeys()), KeyStoreError);
    EXPECT_EQ(locked.writes + failing.writes, 0);
}

// Keys are announced as 64 lower-case hex characters.
TEST(DeviceIdentity, AnnouncesItsKeyInLowerCaseHex) {
    const DeviceIdentity identity{QStringLiteral("id"), QStringLiteral("pc"),
                                  NoiseKeys::fromSeed(QByteArray::fromHex(kSeedHex))};
    EXPECT_TRUE(kLowerHex64.match(identity.pubHex()).hasMatch());
    EXPECT_EQ(identity.pubHex(), QString::fromLatin1(identity.keys.publicKey.toHex()));
}
