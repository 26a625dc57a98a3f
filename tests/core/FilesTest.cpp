/*
 * Exercises writeFileAtomically on the real file system, for the error text of a failed write and
 * the state a successful one leaves. The failure rows pass their own temporary path as third
 * argument, which lets one loop reach three different failing steps.
 */
#include "core/Files.h"

#include "core/Errors.h"
#include "support/FileSizeLimit.h"
#include "support/TempDir.h"

#include <cerrno>
#include <gtest/gtest.h>

using namespace brindle;

// A write that fails says why, in the system's words, at whichever step it fails: opening
// the temporary file, writing into it (a full device) or flushing it (a file size limit).
TEST(WriteFileAtomically, AFailedWriteGivesTheSystemsReason) {
    test::TempDir dir;
    const struct {
        const char* name;
        QString temporaryPath;
        rlim_t sizeLimit;
        int errnum;
    } cases[] = {
        {"missing folder", dir.file(QStringLiteral("missing/settings.json.tmp")), RLIM_INFINITY, ENOENT},
        {"full device", QStringLiteral("/dev/full"), RLIM_INFINITY, ENOSPC},
        {"file size limit", dir.file(QStringLiteral("settings.json.tmp")), 4, EFBIG},
    };
    for (const auto& c : cases) {
        // Stays empty if nothing is thrown, and the comparison below then fails.
        QString message;
        {
            // The inner block confines the limit object to the write, so it is gone before the
            // expectations run.
            test::FileSizeLimit limit(c.sizeLimit);
            try {
                writeFileAtomically(dir.file(QStringLiteral("settings.json")), QByteArray(64 * 1024, 'x'),
                                    c.temporaryPath);
            } catch (const IoError& e) {
                message = e.message();
            }
        }
        EXPECT_EQ(message,
                  QStringLiteral("cannot write %1: %2").arg(c.temporaryPath, systemErrorText(c.errnum)))
            << c.name;
        EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("settings.json")))) << c.name;
    }
}

TEST(WriteFileAtomically, ReplacesTheFileWhole) {
    test::TempDir dir;
    // Longer than the new content, so bytes left over from the old file would show up in the
    // comparison.
    dir.write(QStringLiteral("a.json"), "old content that is longer");
    writeFileAtomically(dir.file(QStringLiteral("a.json")), "new");
    EXPECT_EQ(dir.read(QStringLiteral("a.json")), "new");
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("a.json.tmp"))));
}
