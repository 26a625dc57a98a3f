/*
 * Runs a separate dbus-daemon for a test and, on request, a gnome-keyring-daemon on it. The
 * constructor writes the configuration, reads the address the daemon prints and puts it into this
 * process's environment, so code under test must look up the session bus after that. The keyring
 * gets the same address and its own home folders. Starting and stopping it both wait until the bus
 * reports the change of name ownership, and the destructor ends both daemons and restores the
 * environment.
 */
#include "PrivateSessionBus.h"

#include "support/Await.h"

#include <QDir>
#include <QFile>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/prctl.h>

namespace brindle::test {
namespace {

constexpr auto kAddressVariable = "DBUS_SESSION_BUS_ADDRESS";

// A bus that lets everyone talk to everyone and activates nothing, so no keyring appears on it
// unless a test starts one.
const char* const kBusConfig =
    R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=%1</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// Daemons die with the test process, even when that crashes.
void dieWithThisProcess(QProcess& process) {
    // The modifier runs in the child before the program is executed, and the death signal setting
    // survives that execution.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

void stopProcess(QProcess& process) {
    // Skips a process that was never started or has already ended, so the destructor can pass a
    // keyring no test used. It also matters for the signal below: processId() is then 0, and
    // kill() with 0 would signal the test's own process group.
    if (process.state() != QProcess::NotRunning) {
        ::kill(pid_t(process.processId()), SIGCONT);
        process.kill();
        process.waitForFinished(5000);
    }
}

} // namespace

PrivateSessionBus::PrivateSessionBus() {
    const QString config = _dir.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(QString::fromLatin1(kBusConfig).arg(_dir.filePath(QStringLiteral("bus"))).toUtf8()) < 0) {
        throw std::runtime_error("cannot write the bus configuration");
    }
    // Closing flushes the buffered text, so the daemon reads a complete configuration.
    file.close();
    _bus.setProgram(QStringLiteral("dbus-daemon"));
    // Without forking, the daemon stays the direct child that stopProcess() can kill. Descriptor 1
    // is its standard output, where the address is read below.
    _bus.setArguments({QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                       QStringLiteral("--print-address=1")});
    // Keeps error messages out of the address line and available for the failure report.
    _bus.setProcessChannelMode(QProcess::SeparateChannels);
    dieWithThisProcess(_bus);
    _bus.start();
    if (!_bus.waitForStarted(10000)) {
        ADD_FAILURE() << "dbus-daemon did not start (is the dbus package installed?)";
        throw std::runtime_error("no dbus-daemon");
    }
    // The wait also ends when the daemon exits, so a bad start shows up at once as an empty
    // address below instead of running into the time limit.
    if (!spinUntil([this] { return _bus.canReadLine() || _bus.state() == QProcess::NotRunning; })) {
        ADD_FAILURE() << "dbus-daemon printed no address";
        throw std::runtime_error("no bus address");
    }
    _address = _bus.readLine().trimmed();
    if (_address.isEmpty()) {
        ADD_FAILURE() << "dbus-daemon ended: " << _bus.readAllStandardError().toStdString();
        throw std::runtime_error("no bus address");
    }
    if (qEnvironmentVariableIsSet(kAddressVariable)) {
        _previousAddress = qgetenv(kAddressVariable);
    }
    // Set last, because a constructor that throws gets no destructor call to restore the variable.
    qputenv(kAddressVariable, _address);
}

PrivateSessionBus::~PrivateSessionBus() {
    stopProcess(_keyring);
    stopProcess(_bus);
    // An empty optional means the variable was not set before, so it is removed rather than left
    // empty.
    if (_previousAddress) {
        qputenv(kAddressVariable, *_previousAddress);
    } else {
        qunsetenv(kAddressVariable);
    }
}

void PrivateSessionBus::startKeyring(std::optional<QByteArray> unlockPassword) {
    const QString home = _dir.filePath(QStringLiteral("home"));
    const QString runtime = _dir.filePath(QStringLiteral("run"));
    QDir().mkpath(home);
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Starts from the real environment, then redirects the folders so that the daemon neither
    // reads nor changes the user's own keyrings. Without the display variables it is not pointed
    // at the user's desktop.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(_address));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    _keyring.setProcessEnvironment(env);
    _keyring.setProgram(QStringLiteral("gnome-keyring-daemon"));
    QStringList arguments{QStringLiteral("--foreground"), QStringLiteral("--components=secrets")};
    if (unlockPassword) {
        arguments << QStringLiteral("--unlock");
    }
    _keyring.setArguments(arguments);
    dieWithThisProcess(_keyring);
    _keyring.start();
    if (!_keyring.waitForStarted(10000)) {
        ADD_FAILURE() << "gnome-keyring-daemon did not start (is the gnome-keyring package installed?)";
        throw std::runtime_error("no gnome-keyring-daemon");
    }
    if (unlockPassword) {
        _keyring.write(*unlockPassword);
    }
    // With --unlock the daemon reads the password from standard input up to its end, so the
    // channel must be closed. No newline is added, as it would count as part of the password.
    _keyring.closeWriteChannel();
    if (!spinUntil([this] { return _serviceOwned() || _keyring.state() == QProcess::NotRunning; })) {
        ADD_FAILURE() << "the keyring daemon did not take its name on the bus";
        throw std::runtime_error("no keyring");
    }
    // The wait above also ends on an early exit, so the two outcomes are told apart here.
    if (_keyring.state() == QProcess::NotRunning) {
        ADD_FAILURE() << "gnome-keyring-daemon ended: " << _keyring.readAllStandardError().toStdString();
        throw std::runtime_error("no keyring");
    }
}

void PrivateSessionBus::stopKeyring() {
    stopProcess(_keyring);
    // Gone only when the bus has seen it go, or a store might still reach the old daemon.
    if (!spinUntil([this] { return !_serviceOwned(); })) {
        ADD_FAILURE() << "the keyring daemon kept its name after it ended";
    }
}

// The stopped daemon keeps its bus connection and name but answers nothing, which lets a test meet
// a keyring that hangs. Call it between startKeyring() and stopKeyring().
void PrivateSessionBus::freezeKeyring() {
    ::kill(pid_t(_keyring.processId()), SIGSTOP);
}

// Asks the bus itself through a separate dbus-send process, addressed explicitly, so no D-Bus
// connection is opened in the test process. A failed query records a test failure and returns
// false.
bool PrivateSessionBus::_serviceOwned() const {
    QProcess query;
    query.start(QStringLiteral("dbus-send"),
                {QStringLiteral("--bus=") + QString::fromUtf8(_address), QStringLiteral("--print-reply"),
                 QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                 QStringLiteral("org.freedesktop.DBus.NameHasOwner"),
                 QStringLiteral("string:org.freedesktop.secrets")});
    if (!query.waitForFinished(10000) || query.exitCode() != 0) {
        ADD_FAILURE() << "dbus-send failed: " << query.readAllStandardError().toStdString();
        return false;
    }
    return query.readAllStandardOutput().contains("boolean true");
}

} // namespace brindle::test
