/*
 * Builds a small network out of child processes and `ip` calls, with a D-Bus daemon, an
 * avahi-daemon that talks over it, and on request a peer shell in a second network namespace. The
 * constructor runs the steps in dependency order: loopback, run directory, bus, then Avahi, since
 * the daemon finds the bus through an environment variable set once the bus is up. Each child
 * counts as started only when its output says so. Failures are recorded with gtest and summed up
 * in `_ready`, which callers check before using anything.
 */
#include "PrivateLan.h"

#include "support/Await.h"
#include "support/RunningProgram.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <unistd.h>

namespace brindle::test {
namespace {

// A failed ASSERT returns only from this helper, so the caller carries on; the recorded failure is
// what later keeps `_ready` false.
void writeFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(content);
}

// Does nothing for a process that is not running, so a test may stop the daemon itself and the
// destructor can stop it again. Otherwise it asks politely, and kills after five seconds.
void stopProcess(QProcess& process) {
    if (process.state() != QProcess::NotRunning) {
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
}

} // namespace

PrivateLan::PrivateLan() {
    // The first process of a PID namespace is its PID 1: anything else is the host's namespaces,
    // which the steps below must never touch.
    if (getpid() != 1) {
        ADD_FAILURE()
            << "not in private namespaces: run under unshare --net --mount --pid --fork, as ctest does";
        // Leaves `_ready` false, so a fixture that asserts `ready()` ends here.
        return;
    }
    runTool(QStringLiteral("ip"),
            {QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"), QStringLiteral("up")});
    // The daemon keeps its PID file and socket there; a tmpfs of ours hides the host's.
    const QString runDir = QStringLiteral("/run/avahi-daemon");
    // A mount point has to exist. Without the daemon's directory the tmpfs goes over /run instead,
    // and the directory is then created inside it.
    const QString mountOver = QDir(runDir).exists() ? runDir : QStringLiteral("/run");
    runTool(QStringLiteral("mount"),
            {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("tmpfs"), mountOver});
    QDir().mkpath(runDir);
    _startBus();
    startAvahi();
    // An ASSERT inside `_startBus` or `startAvahi` leaves only that method, not this constructor,
    // so the outcome is read from the test's failure state.
    _ready = !::testing::Test::HasFailure();
}

// Reverse of the start order: the daemon is a client of the bus.
PrivateLan::~PrivateLan() {
    stopAvahi();
    stopProcess(_bus);
}

void PrivateLan::_startBus() {
    const QString socket = _dir.file(QStringLiteral("system_bus_socket"));
    writeFile(
        _dir.file(QStringLiteral("bus.conf")),
        QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                       " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                       "<busconfig><type>system</type><listen>unix:path=%1</listen>"
                       "<auth>EXTERNAL</auth><policy context=\"default\"><allow user=\"*\"/>"
                       "<allow own=\"*\"/><allow send_destination=\"*\"/><allow receive_sender=\"*\"/>"
                       "</policy></busconfig>\n")
            .arg(socket)
            .toUtf8());
    _bus.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // `--nofork` keeps the daemon as our direct child, so `_bus` can stop it. The printed address
    // is the sign awaited below that it is listening.
    _bus.start(QStringLiteral("dbus-daemon"),
               {QStringLiteral("--config-file=") + _dir.file(QStringLiteral("bus.conf")),
                QStringLiteral("--nofork"), QStringLiteral("--print-address")});
    ASSERT_TRUE(_bus.waitForStarted(10000)) << "dbus-daemon: " << _bus.errorString().toStdString();
    ASSERT_TRUE(spinUntil([this] { return _bus.canReadLine(); })) << "the private bus did not start";
    // Avahi's daemon and its client library both find the system bus through this variable;
    // the programs the tests start inherit it.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", QByteArray("unix:path=") + socket.toUtf8());
}

void PrivateLan::startAvahi() {
    // The link is allowed by name (`lo,lan0`) although it does not exist until `startPeerDevice`
    // creates it.
    writeFile(_dir.file(QStringLiteral("avahi.conf")), QStringLiteral("[server]\n"
                                                                      "use-ipv4=yes\n"
                                                                      "use-ipv6=no\n"
                                                                      "allow-interfaces=lo,%1\n"
                                                                      "enable-dbus=yes\n"
                                                                      "[publish]\n"
                                                                      "publish-addresses=yes\n"
                                                                      "publish-workstation=no\n"
                                                                      "publish-hinfo=no\n")
                                                           .arg(QString::fromLatin1(kLinkName))
                                                           .toUtf8());
    _avahi.setProcessChannelMode(QProcess::MergedChannels);
    _avahi.start(QStringLiteral("avahi-daemon"),
                 {QStringLiteral("--no-drop-root"), QStringLiteral("--no-chroot"),
                  QStringLiteral("--no-rlimits"), QStringLiteral("-f"),
                  _dir.file(QStringLiteral("avahi.conf"))});
    ASSERT_TRUE(_avahi.waitForStarted(10000)) << "avahi-daemon: " << _avahi.errorString().toStdString();
    QByteArray output;
    // Output arrives in pieces, so it is accumulated before searching. An early exit also ends the
    // wait, which is why the message is checked again afterwards.
    const bool ready = spinUntil([&] {
        output += _avahi.readAll();
        return output.contains("Server startup complete") || _avahi.state() == QProcess::NotRunning;
    });
    ASSERT_TRUE(ready && output.contains("Server startup complete")) << "avahi-daemon did not start:\n"
                                                                     << output.toStdString();
}

void PrivateLan::stopAvahi() {
    stopProcess(_avahi);
}

// The caller owns the process and gets a non-null pointer even on failure, which is recorded
// without ending the test. `exec` puts the command in the shell's place, so the caller's reads,
// writes and waits reach the command itself.
std::unique_ptr<QProcess> PrivateLan::startPeerDevice(const QString& command) {
    auto peer = std::make_unique<QProcess>();
    peer->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Without --fork the peer's shell itself holds the new network namespace, so its PID names
    // the namespace for ip. The shell says when it runs, which is only once unshare has made the
    // namespace (before that, the link would land in ours); then it waits for a line until the
    // link exists, and sets it up.
    peer->start(QStringLiteral("unshare"),
                {QStringLiteral("--net"), QStringLiteral("sh"), QStringLiteral("-c"),
                 QStringLiteral("echo joined && read ready && ip link set lo up && "
                                "ip addr add %1/16 dev lan1 && ip link set lan1 up && exec %2")
                     .arg(QString::fromLatin1(kPeerAddress), command)});
    if (!peer->waitForStarted(10000)) {
        ADD_FAILURE() << "unshare: " << peer->errorString().toStdString();
        return peer;
    }
    // Reading the line also removes it, leaving only later output for the caller. If the shell
    // exits early, the line differs and the failure is reported.
    if (!spinUntil([&] { return peer->canReadLine() || peer->state() == QProcess::NotRunning; }) ||
        peer->readLine() != "joined\n") {
        ADD_FAILURE() << "the peer's shell did not start in a namespace of its own";
        return peer;
    }
    const QString pid = QString::number(peer->processId());
    // One call makes both ends and puts `lan1` straight into the peer's namespace; that name must
    // match the one in the shell script.
    runTool(QStringLiteral("ip"),
            {QStringLiteral("link"), QStringLiteral("add"), QString::fromLatin1(kLinkName),
             QStringLiteral("type"), QStringLiteral("veth"), QStringLiteral("peer"), QStringLiteral("name"),
             QStringLiteral("lan1"), QStringLiteral("netns"), pid});
    runTool(QStringLiteral("ip"), {QStringLiteral("addr"), QStringLiteral("add"),
                                   QString::fromLatin1(kOurAddress) + QStringLiteral("/16"),
                                   QStringLiteral("dev"), QString::fromLatin1(kLinkName)});
    runTool(QStringLiteral("ip"), {QStringLiteral("link"), QStringLiteral("set"),
                                   QString::fromLatin1(kLinkName), QStringLiteral("up")});
    // Any line would release the shell's `read`. The peer may still be configuring its end when
    // this returns, so callers wait for its output.
    peer->write("go\n");
    return peer;
}

} // namespace brindle::test
