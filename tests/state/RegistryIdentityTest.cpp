#include "core/Errors.h"
#include "state/Registry.h"
#include "support/Await.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/VirtualClock.h"
#include "sync/FakeKeyStore.h"
#include "sync/IdentityStore.h"

#include <QSysInfo>
#include <gtest/gtest.h>

using namespace brindle;
using test::await;

namespace {

// Hands the registry a view of the test's own store, which outlives every load; reads take
// `delay` of virtual time.
class StoreView : public KeyStore {
public:
    StoreView(test::FakeKeyStore& store, Clock& clock, Millis delay)
        : _store(store), _clock(clock), _delay(delay) {}
    QCoro::Task<KeyStoreRead> read(QString name) override {
        if (_delay.count() > 0) {
            co_await _clock.sleep(_delay);
        }
        auto reading = _store.read(std::move(name));
        co_return co_await reading;
    }
    QCoro::Task<void> write(QString name, QByteArray value) override {
        return _store.write(std::move(name), std::move(value));
    }

private:
    test::FakeKeyStore& _store;
    Clock& _clock;
    Millis _delay;
};

class RegistryIdentityTest : public ::testing::Test {
protected:
    void TearDown() override { registry.dispose(); }

    test::LogCapture log;
    test::TempDir dir;
    test::VirtualClock clock;
    SettingsStore settings;
    test::FakeKeyStore keys;
    int storesMade = 0;
    Millis readDelay{0};
    Registry registry{
        {QStringLiteral("dev"), dir.path(), &settings, &clock, {}, [this](const QString&, Clock&) {
             ++storesMade;
             return std::make_unique<StoreView>(keys, clock, readDelay);
         }}};
};

} // namespace

// Everyone who asks gets the one key pair, loaded once, also when they ask while it loads.
TEST_F(RegistryIdentityTest, LoadsTheKeyPairOnce) {
    readDelay = Millis(100);
    auto first = registry.keyPair();
    auto second = registry.keyPair();
    clock.advance(readDelay);
    const NoiseKeyPair a = await(std::move(first));
    EXPECT_EQ(await(std::move(second)).publicKey, a.publicKey);
    EXPECT_EQ(await(registry.keyPair()).publicKey, a.publicKey);
    EXPECT_EQ(storesMade, 1);
    EXPECT_EQ(keys.writes, 1);
}

// A registry disposed while its key pair still loads (a quit during start-up) starts no sync
// engine once the key arrives.
TEST_F(RegistryIdentityTest, DisposedWhileTheKeyLoadsStartsNoSyncEngine) {
    readDelay = Millis(100);
    auto starting = registry.syncService();
    registry.dispose();
    clock.advance(readDelay);
    EXPECT_THROW(await(std::move(starting)), Error);
    EXPECT_EQ(registry.startedSyncService(), nullptr);
}

// A key store that is locked leaves the program without a key pair, and says why, without
// making a new one; once it is unlocked, the next request gets the stored key.
TEST_F(RegistryIdentityTest, ALockedKeyStoreLeavesSyncOffAndIsTriedAgain) {
    keys.entries.insert(QStringLiteral("kestrel.noise.privkey"), QByteArray("0123456789abcdef").repeated(4));
    keys.locked = true;
    EXPECT_THROW(await(registry.keyPair()), KeyStoreLocked);
    EXPECT_EQ(log.count(QStringLiteral("key pair unavailable, sync stays off: the keyring is locked")), 1);
    keys.locked = false;
    const NoiseKeyPair pair = await(registry.keyPair());
    EXPECT_EQ(pair.privateKey.toByteArray().toHex(),
              keys.entries.value(QStringLiteral("kestrel.noise.privkey")));
    EXPECT_EQ(keys.writes, 0);
}

// The paired devices come from their file; the device name is the host name.
TEST_F(RegistryIdentityTest, PairedStoreAndDeviceName) {
    dir.write(QString::fromLatin1(PairedStore::kFileName), R"([{"id":"a","nm":"pc","pub":"01","added":1}])");
    ASSERT_EQ(registry.pairedStore().all().size(), 1);
    EXPECT_EQ(registry.pairedStore().all().at(0).id, QStringLiteral("a"));
    EXPECT_EQ(registry.deviceName(), QSysInfo::machineHostName());
}
