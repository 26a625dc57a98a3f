/*
 * Checks how a device ID is made and kept in a file. deriveDeviceId turns an anchor string into an
 * ID, and ensureIdFromFile returns what the file holds or, when that is missing or blank, stores a
 * new ID and returns it. The anchor comes in as a callable, so each test picks a present, absent
 * or throwing one, and works in its own temporary folder.
 */
#include "data/DeviceId.h"

#include "core/Errors.h"
#include "core/Files.h"
#include "support/FileSizeLimit.h"
#include "support/TempDir.h"

#include <QRegularExpression>
#include <cerrno>
#include <gtest/gtest.h>

using namespace brindle;

namespace {
// 26 characters of lower-case base 32, which leaves out i, l, o and u.
const QRegularExpression kIdForm(QStringLiteral("^[0-9a-hjkmnp-tv-z]{26}$"));
const auto kAnchor = [] { return std::optional<QString>(QStringLiteral("0123456789ABCDEF")); };
const auto kNoAnchor = [] { return std::optional<QString>(); };
} // namespace

TEST(DeviceId, DerivesTheSameIdFromTheSameAnchor) {
    const QString id = deriveDeviceId(QStringLiteral("0123456789ABCDEF"));
    EXPECT_TRUE(kIdForm.match(id).hasMatch());
    EXPECT_EQ(id, deriveDeviceId(QStringLiteral("0123456789ABCDEF")));
    EXPECT_NE(id, deriveDeviceId(QStringLiteral("0123456789ABCDEE")));
    // SHA-256("brindle.device.v1|x") starts with byte 0x15 = 00010 101..., so the ID starts with "2".
    EXPECT_EQ(deriveDeviceId(QStringLiteral("x")).front(), QChar(u'2'));
}

// The stored text wins over the anchor and is not held to kIdForm: "stored-id" has nine characters
// and a hyphen, yet comes back trimmed.
TEST(DeviceId, KeepsAStoredIdAndIgnoresWhiteSpace) {
    test::TempDir dir;
    dir.write(QStringLiteral("device_id"), "  stored-id\n");
    EXPECT_EQ(ensureIdFromFile(dir.file(QStringLiteral("device_id")), kAnchor, 0),
              QStringLiteral("stored-id"));
}

TEST(DeviceId, ReplacesABlankFileWithTheDerivedId) {
    test::TempDir dir;
    dir.write(QStringLiteral("device_id"), "\n");
    const QString id = ensureIdFromFile(dir.file(QStringLiteral("device_id")), kAnchor, 0);
    EXPECT_EQ(id, deriveDeviceId(QStringLiteral("0123456789ABCDEF")));
    EXPECT_EQ(dir.read(QStringLiteral("device_id")), id.toUtf8());
}

TEST(DeviceId, TheSameComputerDerivesTheSameIdAfterTheFileIsLost) {
    test::TempDir dir;
    // Nothing here creates "sub", so the first call starts without the parent folder.
    const QString file = dir.file(QStringLiteral("sub/device_id"));
    const QString first = ensureIdFromFile(file, kAnchor, 0);
    QFile::remove(file);
    EXPECT_EQ(ensureIdFromFile(file, kAnchor, 0), first);
}

TEST(DeviceId, WithoutAnAnchorAFreshUlidIsStored) {
    test::TempDir dir;
    // An anchor source that throws must count as having no anchor, not end the call.
    const auto throwing = []() -> std::optional<QString> { throw std::runtime_error("no hardware"); };
    const QString a = ensureIdFromFile(dir.file(QStringLiteral("a")), kNoAnchor, 1000);
    const QString b = ensureIdFromFile(dir.file(QStringLiteral("b")), throwing, 1000);
    EXPECT_TRUE(kIdForm.match(a).hasMatch());
    EXPECT_TRUE(kIdForm.match(b).hasMatch());
    // Both calls pass the same 1000, so the IDs must differ by more than that argument.
    EXPECT_NE(a, b);
    EXPECT_EQ(dir.read(QStringLiteral("a")), a.toUtf8());
}

// An ID that cannot be written in full is not handed out while the file holds a part of it:
// the failure says why, in the system's words.
TEST(DeviceId, AFailedWriteGivesTheSystemsReason) {
    test::TempDir dir;
    const QString file = dir.file(QStringLiteral("device_id"));
    QString message;
    {
        // The 26-byte ID cannot fit in 8 bytes, so the write fails partway with EFBIG.
        test::FileSizeLimit limit(8);
        try {
            ensureIdFromFile(file, kAnchor, 0);
        } catch (const IoError& e) {
            message = e.message();
        }
    }
    // The message stays empty if nothing is thrown, which fails here too.
    EXPECT_EQ(message, QStringLiteral("cannot write %1.tmp: %2").arg(file, systemErrorText(EFBIG)));
    EXPECT_FALSE(QFile::exists(file));
}
