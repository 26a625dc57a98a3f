/*
 * Runs a relay process and two programs on fresh data directories, and judges the sync by what
 * each program's own `list` command prints. The relay starts first, with a group file naming both
 * device ids. Program b then stores an entry before a exists, so a can show it only by receiving
 * it; a's later entry tests the other direction.
 */
#include "support/Await.h"
#include "support/RelayProgram.h"
#include "support/RunningProgram.h"
#include "support/TempDir.h"

#include <QFile>
#include <QUrl>
#include <gtest/gtest.h>

using namespace brindle;
using namespace brindle::test;

namespace {

// Runs `list` afresh on every poll, because entries arrive some time after the link forms; false
// means the text never showed up before spinUntil gave up.
bool lists(const RunningProgram& program, const QString& text) {
    return spinUntil(
        [&] { return QString::fromUtf8(program.command({QStringLiteral("list")}).output).contains(text); });
}

} // namespace

// Two real programs that share a group at the relay they were built with, and that never dial
// each other directly, pair without a code through it and converge: the history one held before
// they met and what the other stores afterwards.
TEST(ProgramRelayTest, TwoProgramsOfAGroupPairAndSyncThroughTheRelay) {
    // The relay address is compiled in, so the test has to serve on exactly that port and skips
    // unless it is plain ws on 127.0.0.1.
    const QUrl url(QStringLiteral(BRINDLE_RELAY_URL));
    if (url.scheme() != QStringLiteral("ws") || url.host() != QStringLiteral("127.0.0.1")) {
        GTEST_SKIP() << "the programs are built for the relay " << BRINDLE_RELAY_URL;
    }
    TempDir dir;
    const QString groups = dir.file(QStringLiteral("groups"));
    {
        // The inner scope closes the file, which flushes the line to disk before the relay is
        // started with it.
        QFile file(groups);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("e2e: relay-e2e-a relay-e2e-b\n");
    }
    RelayProgram relay(
        {QStringLiteral("--port"), QString::number(url.port()), QStringLiteral("--groups"), groups});
    ASSERT_TRUE(relay.says(QStringLiteral("relay listening")))
        << "the relay port of the build is taken: " << relay.output.toStdString();

    RunningProgram::Options options;
    options.capture = false;
    options.deviceId = QStringLiteral("relay-e2e-b");
    RunningProgram b(dir.file(QStringLiteral("b")), options);
    ASSERT_EQ(b.command({QStringLiteral("add"), QStringLiteral("held by b before they met")}).exitCode, 0);
    options.deviceId = QStringLiteral("relay-e2e-a");
    RunningProgram a(dir.file(QStringLiteral("a")), options);

    EXPECT_TRUE(lists(a, QStringLiteral("held by b before they met"))) << a.log().toStdString();
    // The listing alone would not tell which route the entry took; these two log lines tie it to
    // the relay.
    EXPECT_TRUE(a.waitForLog(QStringLiteral("relay dial -> relay-e2e-b")));
    EXPECT_TRUE(a.waitForLog(QStringLiteral("conn synced: relay:relay-e2e-b")));
    ASSERT_EQ(a.command({QStringLiteral("add"), QStringLiteral("stored by a afterwards")}).exitCode, 0);
    EXPECT_TRUE(lists(b, QStringLiteral("stored by a afterwards"))) << b.log().toStdString();
    EXPECT_FALSE(relay.output.contains("held by b")) << "the relay logged what a device sent";
    EXPECT_EQ(a.stop(), 0);
    EXPECT_EQ(b.stop(), 0);
}
