/*
 * Runs the relay as a process of its own and judges it from outside, by its port, its output, what
 * its clients receive and how it exits. One test takes two devices from registration to shutdown
 * by signal; the other starts a new process for each set of arguments.
 */
#include "support/RelayProgram.h"

#include "RelayClients.h"
#include "support/Await.h"
#include "support/TempDir.h"

#include <QFile>
#include <QProcess>
#include <csignal>
#include <gtest/gtest.h>

using namespace brindle;
using namespace brindle::test;

// The program reads its groups file and meets the devices of a group; on SIGTERM it says goodbye
// to every device with a close frame and ends with status 0.
TEST(RelayProgramTest, MeetsAGroupAndEndsCleanlyOnSigterm) {
    const TempDir dir;
    QFile groups(dir.file(QStringLiteral("groups")));
    ASSERT_TRUE(groups.open(QIODevice::WriteOnly));
    groups.write("# test\nhome: device-a device-b\n");
    // Closing flushes the buffered text to disk before the relay is started to read it.
    groups.close();
    // Port 0 leaves the choice to the system, so the clients need the port that the relay reports.
    RelayProgram relay(
        {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--groups"), groups.fileName()});
    const quint16 port = relay.port();
    ASSERT_NE(port, 0) << relay.output.toStdString();
    EXPECT_TRUE(relay.says(QStringLiteral("(ws), 1 groups")));

    // This clock serves only the clients; the relay, a separate process, cannot share it.
    VirtualClock clock;
    RelayPeerSocket a(port, clock);
    a.send(Json{{"t", "relay-register"}, {"id", "device-a"}});
    // Waiting here fixes the order: `a` is registered before `b`, so `b` finds it in its welcome
    // and `a` is told of `b` afterwards.
    ASSERT_TRUE(a.waitFor("relay-welcome"));
    RelayPeerSocket b(port, clock);
    b.send(Json{{"t", "relay-register"}, {"id", "device-b"}, {"name", "B"}});
    ASSERT_TRUE(b.waitFor("relay-welcome"));
    // `a` registered without a name, so it is offered under its ID.
    EXPECT_EQ(b.of("relay-welcome").front()["peers"],
              (Json::array({{{"id", "device-a"}, {"name", "device-a"}}})));
    ASSERT_TRUE(a.waitFor("relay-peer"));

    ::kill(pid_t(relay.process.processId()), SIGTERM);
    ASSERT_TRUE(a.waitClosed());
    ASSERT_TRUE(b.waitClosed());
    // The going-away code tells a deliberate goodbye from a connection that merely broke when the
    // process ended.
    EXPECT_EQ(a.socket->closeCode(), QWebSocketProtocol::CloseCodeGoingAway);
    ASSERT_TRUE(relay.finished());
    // A process killed by an unhandled SIGTERM would count as a crash, and the exit code means
    // something only after a normal exit.
    EXPECT_EQ(relay.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(relay.process.exitCode(), 0);
    EXPECT_TRUE(relay.says(QStringLiteral("relay stopping (SIGTERM)")));
    EXPECT_TRUE(relay.says(QStringLiteral("relay stopped")));
}

// Without a groups file the relay starts but warns that nobody will meet; arguments it cannot
// use end it at once with status 1 and the reason.
TEST(RelayProgramTest, StartsOnlyWithUsableArguments) {
    struct Case {
        const char* name;
        QStringList arguments;
        int exitCode; // -1: still running
        QString line;
    };
    // The last case expects only the common prefix of the message, leaving the reason after it
    // open.
    const std::vector<Case> cases = {
        {"no groups", {"--port", "0"}, -1, "relay has no groups: no device will be offered or joined"},
        {"not an address", {"--listen", "relay.example.org"}, 1, "relay start failed: not an IP address"},
        {"not a port", {"--port", "http"}, 1, "relay start failed: not a port: http"},
        {"a key without its certificate",
         {"--port", "0", "--key", "k.pem"},
         1,
         "relay start failed: --cert and --key go together"},
        {"a missing groups file",
         {"--port", "0", "--groups", "/nonexistent/groups"},
         1,
         "relay start failed: "},
    };
    for (const Case& c : cases) {
        RelayProgram relay(c.arguments);
        EXPECT_TRUE(relay.says(c.line)) << c.name << ": " << relay.output.toStdString();
        if (c.exitCode >= 0) {
            ASSERT_TRUE(relay.finished()) << c.name;
            EXPECT_EQ(relay.process.exitCode(), c.exitCode) << c.name;
        } else {
            // The warning has been seen by now, so this checks that the relay keeps running after
            // giving it.
            EXPECT_EQ(relay.process.state(), QProcess::Running) << c.name;
        }
    }
}
