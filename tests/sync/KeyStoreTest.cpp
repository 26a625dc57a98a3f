#include "PrivateSessionBus.h"
#include "platform/linux/FileKeyStore.h"
#include "platform/linux/RememberedKeyStore.h"
#include "platform/linux/SecretServiceKeyStore.h"
#include "support/Await.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/VirtualClock.h"
#include "sync/IdentityStore.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace brindle;
using namespace brindle::test;

namespace {

const QByteArray kPassword = "keyring password";
const QString kEntry = QString::fromLatin1(IdentityStore::kEntryName);

class KeyStoreTest : public ::testing::Test {
protected:
    SecretServiceKeyStore secretService() { return SecretServiceKeyStore(clock); }

    // The program's store for `data`, as one start of it makes it.
    std::unique_ptr<KeyStore> storeFor(const TempDir& data) {
        return std::make_unique<RememberedKeyStore>(data.path(),
                                                    std::make_unique<SecretServiceKeyStore>(clock),
                                                    std::make_unique<FileKeyStore>(keyFolder(data)));
    }

    NoiseKeyPair ensureKeys(const TempDir& data) {
        auto store = storeFor(data);
        IdentityStore identities(*store);
        return await(identities.ensureKeys());
    }

    static QString keyFolder(const TempDir& data) { return data.file(QStringLiteral("keys")); }
    static QString keyFile(const TempDir& data) { return keyFolder(data) + u'/' + kEntry; }
    static unsigned modeOf(const QString& path) {
        struct stat status {};
        return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
    }
    static QByteArray marker(const TempDir& data) {
        return QFile::exists(data.file(QStringLiteral("key_location")))
                   ? data.read(QStringLiteral("key_location"))
                   : QByteArray();
    }

    std::unique_ptr<PrivateSessionBus> bus = std::make_unique<PrivateSessionBus>();
    VirtualClock clock;
    TempDir data;
    LogCapture log;
};

} // namespace

// A secret written to the keyring reads back, also through a new connection as on the next start.
TEST_F(KeyStoreTest, TheSecretServiceKeepsASecret) {
    bus->startKeyring(kPassword);
    auto store = secretService();
    EXPECT_EQ(await(store.read(kEntry)).state, KeyStoreRead::State::missing);
    await(store.write(kEntry, "0123abcd"));
    const KeyStoreRead read = await(secretService().read(kEntry));
    EXPECT_EQ(read.state, KeyStoreRead::State::found);
    EXPECT_EQ(read.value, "0123abcd");
}

// A keyring locked at log-in, with nobody to type its password, holds the key but cannot show it:
// that reads as locked, never as missing.
TEST_F(KeyStoreTest, ALockedKeyringReadsAsLocked) {
    bus->startKeyring(kPassword);
    await(secretService().write(kEntry, "0123abcd"));
    bus->stopKeyring();
    bus->startKeyring(std::nullopt);
    EXPECT_EQ(await(secretService().read(kEntry)).state, KeyStoreRead::State::locked);
}

// Where nobody offers the service, or there is no bus at all, the store says it is unavailable.
TEST_F(KeyStoreTest, WithoutAKeyringTheSecretServiceIsUnavailable) {
    EXPECT_THROW(await(secretService().read(kEntry)), KeyStoreUnavailable);
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + data.file(QStringLiteral("no-bus")).toUtf8());
    EXPECT_THROW(await(secretService().read(kEntry)), KeyStoreUnavailable);
}

// A keyring that hangs fails every call once the time limit has passed, writes as well as reads.
TEST_F(KeyStoreTest, AHungKeyringFailsAfterTheTimeLimit) {
    bus->startKeyring(kPassword);
    bus->freezeKeyring();
    auto store = secretService();
    auto reading = store.read(kEntry);
    auto writing = store.write(kEntry, "0123abcd");
    clock.advance(SecretServiceKeyStore::kDefaultTimeout);
    try {
        await(std::move(reading));
        ADD_FAILURE() << "the read did not fail";
    } catch (const KeyStoreError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("did not answer within 3000 ms"))) << e.what();
    }
    EXPECT_THROW(await(std::move(writing)), KeyStoreError);
}

// Without a keyring the key goes to a file only the user can read, in a folder only the user can
// enter; one log line says so, none shows the key, and the next start finds the same key there.
TEST_F(KeyStoreTest, WithoutAKeyringTheKeyGoesToAPrivateFile) {
    const NoiseKeyPair first = ensureKeys(data);
    EXPECT_EQ(modeOf(keyFile(data)), 0600);
    EXPECT_EQ(modeOf(keyFolder(data)), 0700);
    EXPECT_EQ(QFile(keyFile(data)).size(), 64);
    EXPECT_EQ(marker(data), "file");
    EXPECT_EQ(log.count(QStringLiteral("file fallback")), 1);

    EXPECT_EQ(ensureKeys(data).publicKey, first.publicKey);
    EXPECT_EQ(log.count(QStringLiteral("file fallback")), 2); // one line per start
    const QString secret = QString::fromLatin1(first.privateKey.toByteArray().toHex());
    for (const QString& line : log.lines()) {
        EXPECT_FALSE(line.contains(secret, Qt::CaseInsensitive)) << line.toStdString();
    }
}

// With a keyring the key goes there and nowhere else, and the next start finds the same key.
TEST_F(KeyStoreTest, WithAKeyringTheKeyGoesToTheSecretService) {
    bus->startKeyring(kPassword);
    const NoiseKeyPair first = ensureKeys(data);
    EXPECT_FALSE(QFile::exists(keyFile(data)));
    EXPECT_EQ(marker(data), "secret service");
    EXPECT_EQ(log.count(QStringLiteral("file fallback")), 0);
    const KeyStoreRead stored = await(secretService().read(kEntry));
    EXPECT_EQ(stored.value, first.privateKey.toByteArray().toHex());
    EXPECT_EQ(ensureKeys(data).publicKey, first.publicKey);
}

// A keyring with no keyring file of its own yet, and nobody to answer its prompt to make one,
// holds nothing of ours: the key goes to the file rather than nowhere.
TEST_F(KeyStoreTest, AKeyringThatCannotStoreGivesWayToTheFile) {
    bus->startKeyring(std::nullopt);
    const NoiseKeyPair first = ensureKeys(data);
    EXPECT_EQ(marker(data), "file");
    EXPECT_EQ(log.count(QStringLiteral("file fallback")), 1);
    EXPECT_EQ(ensureKeys(data).publicKey, first.publicKey);
}

// A key already in the file stays the key when a keyring turns up later.
TEST_F(KeyStoreTest, AKeyInTheFileStaysWhenAKeyringAppears) {
    const NoiseKeyPair first = ensureKeys(data);
    bus->startKeyring(kPassword);
    EXPECT_EQ(ensureKeys(data).publicKey, first.publicKey);
    EXPECT_EQ(await(secretService().read(kEntry)).state, KeyStoreRead::State::missing);
}

// When the keyring that holds the key is gone, hangs or is locked for a while, the start fails
// and makes no new key anywhere; once the keyring is back, so is the same key.
TEST_F(KeyStoreTest, APassingKeyringFailureNeverMakesANewIdentity) {
    enum class Failure { gone, hung, locked };
    const std::vector<std::pair<const char*, Failure>> cases = {{"keyring gone", Failure::gone},
                                                                {"keyring hung", Failure::hung},
                                                                {"keyring locked", Failure::locked}};
    for (const auto& [name, failure] : cases) {
        SCOPED_TRACE(name);
        bus.reset(); // gives the session bus back before the next one takes it
        bus = std::make_unique<PrivateSessionBus>();
        TempDir home;
        bus->startKeyring(kPassword);
        const NoiseKeyPair first = ensureKeys(home);
        bus->stopKeyring();
        if (failure == Failure::hung) {
            bus->startKeyring(kPassword);
            bus->freezeKeyring();
        } else if (failure == Failure::locked) {
            bus->startKeyring(std::nullopt);
        }

        auto store = storeFor(home);
        IdentityStore identities(*store);
        auto loading = identities.ensureKeys();
        try {
            if (failure == Failure::hung) {
                clock.advance(SecretServiceKeyStore::kDefaultTimeout);
            }
            await(std::move(loading));
            ADD_FAILURE() << "a key pair came out";
        } catch (const KeyStoreError& e) {
            const bool expected =
                failure == Failure::gone     ? dynamic_cast<const KeyStoreUnavailable*>(&e) != nullptr
                : failure == Failure::locked ? dynamic_cast<const KeyStoreLocked*>(&e) != nullptr
                                             : e.message().contains(QStringLiteral("did not answer"));
            EXPECT_TRUE(expected) << e.what();
        }
        EXPECT_FALSE(QDir(keyFolder(home)).exists());
        EXPECT_EQ(marker(home), "secret service");

        bus->stopKeyring();
        bus->startKeyring(kPassword);
        EXPECT_EQ(ensureKeys(home).publicKey, first.publicKey);
    }
}
