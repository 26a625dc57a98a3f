/*
 * Checks how the program reads its settings from environment variables: the device id with its
 * fallback to a file in the data directory, the capture switch, the sync port and the reconnect
 * delay. The tests change variables through the fixture's `set`, which records the earlier state,
 * and then call the reading functions directly; TearDown puts everything back. The switch and
 * number checks walk a table of raw values and expected results.
 */
#include "core/EnvSwitches.h"
#include "state/DeviceIdResolver.h"
#include "support/TempDir.h"
#include "support/VirtualClock.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace brindle;

namespace {

// Sets environment variables for one test and restores them afterwards.
class EnvTest : public ::testing::Test {
protected:
    void set(const char* name, const QByteArray& value) {
        // Must come before the overwrite. The name is kept as a bare pointer until TearDown, so
        // pass a string literal.
        _saved.emplace_back(name, qgetenv(name), qEnvironmentVariableIsSet(name));
        qputenv(name, value);
    }
    void TearDown() override {
        // Newest first, so the oldest record wins: after setting "1" and then "0", the undo
        // restores "1" and then the state before the test.
        for (auto it = _saved.rbegin(); it != _saved.rend(); ++it) {
            const auto& [name, value, wasSet] = *it;
            // qgetenv gives an empty array for an unset variable and for an empty one; the flag
            // tells them apart.
            wasSet ? qputenv(name, value) : qunsetenv(name);
        }
    }

    test::TempDir dir;
    test::VirtualClock clock;

private:
    std::vector<std::tuple<const char*, QByteArray, bool>> _saved;
};

} // namespace

TEST_F(EnvTest, ADeviceIdFromTheEnvironmentIsTrimmedAndNotStored) {
    set("KESTREL_DATA_DIR", dir.path().toUtf8());
    set("KESTREL_DEVICE_ID", " abc ");
    EXPECT_EQ(ensureDeviceId(clock), QStringLiteral("abc"));
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("device_id"))));
}

TEST_F(EnvTest, ABlankDeviceIdFallsBackToTheFile) {
    set("KESTREL_DATA_DIR", dir.path().toUtf8());
    set("KESTREL_DEVICE_ID", "  ");
    const QString id = ensureDeviceId(clock);
    EXPECT_EQ(id.size(), 26);
    EXPECT_EQ(dir.read(QStringLiteral("device_id")), id.toUtf8());
    // The second call has to find the stored id; making a new one each time would fail here.
    EXPECT_EQ(ensureDeviceId(clock), id);
}

TEST_F(EnvTest, AMissingDataDirectoryIsCreatedWithItsParents) {
    // The path is set below with blanks around it, so the file turns up under `nested` only if
    // they are trimmed.
    const QString nested = dir.file(QStringLiteral("a/b/c"));
    set("KESTREL_DATA_DIR", (QStringLiteral("  ") + nested + QStringLiteral(" ")).toUtf8());
    ensureDeviceId(clock);
    EXPECT_TRUE(QFile::exists(nested + QStringLiteral("/device_id")));
}

TEST_F(EnvTest, OnlyExactlyOneDisablesCapture) {
    const std::pair<const char*, bool> cases[] = {{"1", true}, {" 1", false}, {"true", false}, {"0", false}};
    for (const auto& [value, disabled] : cases) {
        set("KESTREL_NO_CAPTURE", value);
        EXPECT_EQ(envNoCapture(), disabled) << value;
    }
}

TEST_F(EnvTest, SyncPortIsTakenOnlyWhenItIsAPortNumber) {
    // Both ends count, 0 included; 65536 must be refused and not wrap to 0 in a quint16.
    const std::pair<const char*, std::optional<quint16>> cases[] = {
        {"4000", 4000},          {" 0 ", 0},           {"65535", 65535},
        {"65536", std::nullopt}, {"-1", std::nullopt}, {"port", std::nullopt},
        {"", std::nullopt}};
    for (const auto& [value, port] : cases) {
        set("KESTREL_SYNC_PORT", value);
        EXPECT_EQ(envSyncPort(), port) << value;
    }
}

TEST_F(EnvTest, ReconnectDelayIsTakenOnlyWithinItsRange) {
    // Both ends of 1 to 60000 are accepted, and the values just outside, 0 and 60001, give nothing
    // instead of being clamped.
    const std::pair<const char*, std::optional<int>> cases[] = {{"250", 250},
                                                                {" 1 ", 1},
                                                                {"60000", 60000},
                                                                {"0", std::nullopt},
                                                                {"60001", std::nullopt},
                                                                {"-5", std::nullopt},
                                                                {"soon", std::nullopt},
                                                                {"", std::nullopt}};
    for (const auto& [value, ms] : cases) {
        set("KESTREL_RECONNECT_MS", value);
        EXPECT_EQ(envReconnectMs(), ms) << value;
    }
}
