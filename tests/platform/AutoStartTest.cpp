#include "platform/AutoStart.h"

#include "platform/linux/XdgAutoStartEntry.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace brindle;

namespace {

const QString executable = QStringLiteral("/opt/brindle/bin/brindle");

class AutoStart : public ::testing::Test {
protected:
    QString entryFile() const { return configHome.file(QStringLiteral("autostart/brindle.desktop")); }
    QString execLine() const {
        for (const QString& line :
             QString::fromUtf8(configHome.read(QStringLiteral("autostart/brindle.desktop"))).split(u'\n')) {
            if (line.startsWith(QStringLiteral("Exec="))) {
                return line;
            }
        }
        return {};
    }
    // Marks the file as written long ago, so a rewrite shows in its modification time.
    void age() const {
        QFile file(entryFile());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::fromSecsSinceEpoch(1'000'000'000),
                                     QFileDevice::FileModificationTime));
    }
    bool untouchedSinceAged() const {
        return QFileInfo(entryFile()).lastModified() == QDateTime::fromSecsSinceEpoch(1'000'000'000);
    }

    test::LogCapture log;
    test::TempDir configHome;
    XdgAutoStartEntry entry{configHome.path()};
};

} // namespace

// Switched on with no entry yet, the entry is written and starts the running executable, quoted.
TEST_F(AutoStart, OnWritesTheEntry) {
    applyAutoStart(true, entry, executable);
    ASSERT_TRUE(QFile::exists(entryFile()));
    EXPECT_EQ(execLine(), QStringLiteral("Exec=\"/opt/brindle/bin/brindle\""));
    EXPECT_EQ(entry.read(), entry.wantedFor(executable));
    EXPECT_EQ(log.lines(), QStringList());
}

// An entry that already says the right thing is left alone, however often the rule runs.
TEST_F(AutoStart, AnEqualEntryIsLeftAlone) {
    applyAutoStart(true, entry, executable);
    age();
    applyAutoStart(true, entry, executable);
    applyAutoStart(true, entry, executable);
    EXPECT_TRUE(untouchedSinceAged());
}

// An entry for another path, or for the same path without quotes, is replaced.
TEST_F(AutoStart, ADifferentEntryIsRewritten) {
    const QString others[] = {
        entry.wantedFor(QStringLiteral("/usr/bin/brindle")),
        QString(entry.wantedFor(executable))
            .replace(QStringLiteral("\"/opt/brindle/bin/brindle\""), executable),
        QStringLiteral("edited by hand"),
        QString(),
    };
    ASSERT_TRUE(QDir().mkpath(configHome.file(QStringLiteral("autostart"))));
    for (const QString& other : others) {
        SCOPED_TRACE(other.toStdString());
        configHome.write(QStringLiteral("autostart/brindle.desktop"), other.toUtf8());
        age();
        applyAutoStart(true, entry, executable);
        EXPECT_FALSE(untouchedSinceAged());
        EXPECT_EQ(entry.read(), entry.wantedFor(executable));
    }
}

// Switched off, an entry goes; with none there, nothing is written.
TEST_F(AutoStart, OffRemovesTheEntry) {
    applyAutoStart(true, entry, executable);
    applyAutoStart(false, entry, executable);
    EXPECT_FALSE(QFile::exists(entryFile()));
    applyAutoStart(false, entry, executable);
    EXPECT_FALSE(QFile::exists(entryFile()));
    EXPECT_FALSE(QFileInfo::exists(configHome.file(QStringLiteral("autostart/brindle.desktop.tmp"))));
    EXPECT_EQ(log.lines(), QStringList());
}

// Paths with characters that mean something to the Exec line still name exactly that file.
TEST_F(AutoStart, ExecQuotesAwkwardPaths) {
    const struct {
        const char* path;
        const char* exec;
    } cases[] = {
        {"/home/a b/brindle", R"(Exec="/home/a b/brindle")"},
        {"/x/100%/brindle", R"(Exec="/x/100%%/brindle")"},
        {"/x/$HOME/`b`", R"(Exec="/x/\\$HOME/\\`b\\`")"},
        {"/x/say \"hi\"", R"(Exec="/x/say \\"hi\\"")"},
        {"/x/back\\slash", R"(Exec="/x/back\\\\slash")"},
        {"/x/line\nbreak", R"(Exec="/x/line\nbreak")"},
    };
    for (const auto& c : cases) {
        applyAutoStart(true, entry, QString::fromUtf8(c.path));
        EXPECT_EQ(execLine(), QString::fromUtf8(c.exec)) << c.path;
    }
}

// When the folder cannot be made, the failure is logged once and nothing else happens.
TEST_F(AutoStart, AFailureIsLogged) {
    const test::TempDir blocked;
    blocked.write(QStringLiteral("autostart"), "a file where the folder belongs");
    XdgAutoStartEntry unwritable(blocked.path());
    applyAutoStart(true, unwritable, executable);
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines().first().startsWith(QStringLiteral("autostart apply failed: cannot create ")))
        << log.lines().first().toStdString();
}
