#include "data/Sqlite.h"
#include "support/Await.h"
#include "support/RunningProgram.h"
#include "support/TempDir.h"

#include <QFile>
#include <QProcess>
#include <csignal>
#include <gtest/gtest.h>

using namespace brindle;

namespace {

QString logText(const QString& dataDir) {
    QFile file(dataDir + QStringLiteral("/log/app.log"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

// The real program starts on a machine without a display, writes its banner, creates its
// database and ends cleanly on SIGTERM, leaving the quit line in its log.
TEST(Program, StartsWritesItsBannerAndQuitsOnSigterm) {
    test::TempDir dir;
    const QString dataDir = dir.file(QStringLiteral("data/nested"));
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KESTREL_DATA_DIR"), dataDir);
    env.insert(QStringLiteral("KESTREL_DEVICE_ID"), QStringLiteral("e2e-device"));
    env.insert(QStringLiteral("KESTREL_NO_CAPTURE"), QStringLiteral("1"));
    // A port of the system's choice, and never the user's keyring.
    env.insert(QStringLiteral("KESTREL_SYNC_PORT"), QStringLiteral("0"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               QStringLiteral("unix:path=") + dataDir + QStringLiteral("/none"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    program.setProcessEnvironment(env);
    program.start(test::RunningProgram::binaryPath(), {});
    ASSERT_TRUE(program.waitForStarted(10000)) << program.errorString().toStdString();

    ASSERT_TRUE(test::spinUntil([&] {
        return logText(dataDir).contains(QStringLiteral("capture pipeline disabled"));
    })) << logText(dataDir).toStdString();
    ASSERT_TRUE(test::spinUntil([&] { return QFile::exists(dataDir + QStringLiteral("/brindle.db")); }));

    ::kill(pid_t(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);

    const QStringList lines = logText(dataDir).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 3);
    EXPECT_TRUE(lines[0].contains(QStringLiteral("=== Brindle " BRINDLE_VERSION " start | linux ")));
    EXPECT_TRUE(
        lines[0].endsWith(QStringLiteral(" | data=") + dataDir + QStringLiteral(" | id=e2e-device ===")));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("no display found: using the offscreen platform")));
    // Work already under way at the quit (the key store opening) may still log after it.
    EXPECT_EQ(lines.filter(QStringLiteral("quit requested (SIGTERM)")).size(), 1);
    EXPECT_FALSE(QFile::exists(dataDir + QStringLiteral("/device_id")))
        << "the environment's ID is not stored";

    SqliteConnection db(dataDir + QStringLiteral("/brindle.db"));
    EXPECT_EQ(db.userVersion(), 2);
}
