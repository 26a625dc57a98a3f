#include "support/RunningProgram.h"

#include "support/Await.h"
#include "support/TestPaths.h"

#include <QFile>
#include <csignal>
#include <gtest/gtest.h>
#include <iostream>

namespace brindle::test {

RunningProgram::RunningProgram(QString dataDir) : RunningProgram(std::move(dataDir), Options{}) {}

RunningProgram::RunningProgram(QString dataDir, Options options)
    : _dataDir(std::move(dataDir)), _options(std::move(options)) {
    _start(_options);
}

RunningProgram::~RunningProgram() {
    // SIGTERM, as a session ends it, so that a sanitizer build checks for leaks at its exit.
    stop();
    if (_process.state() != QProcess::NotRunning) {
        _process.kill();
        _process.waitForFinished(10000);
    }
    // A rare failure, as on a loaded CI machine, is then understood from the output alone, also
    // where no check printed the log.
    if (::testing::Test::HasFailure()) {
        std::cerr << "the log in " << _dataDir.toStdString() << ":\n" << log().toStdString();
    }
}

QString RunningProgram::binaryPath() {
    return buildDir() + QStringLiteral("/src/app/brindle");
}

QProcessEnvironment RunningProgram::environment(const QString& dataDir, const Options& options) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KESTREL_DATA_DIR"), dataDir);
    env.insert(QStringLiteral("KESTREL_DEVICE_ID"), options.deviceId);
    if (!options.capture) {
        env.insert(QStringLiteral("KESTREL_NO_CAPTURE"), QStringLiteral("1"));
    }
    // Never the user's keyring: without a session bus the program keeps its key in its data
    // directory.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               QStringLiteral("unix:path=") + dataDir + QStringLiteral("/no-session-bus"));
    // Never announced on the host's network: discovery goes through the system bus, which only
    // a test's private network provides.
    if (!env.contains(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"))) {
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"),
                   QStringLiteral("unix:path=") + dataDir + QStringLiteral("/no-system-bus"));
    }
    // Never the user's configuration (the login entry goes there).
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHomeOf(dataDir));
    // A port of the system's choice, so programs under test never take the real one.
    env.insert(QStringLiteral("KESTREL_SYNC_PORT"), QStringLiteral("0"));
    // Nor the user's runtime folder: the program's endpoint then lives in its data directory.
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    if (!env.value(QStringLiteral("DISPLAY")).isEmpty()) {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    }
    for (const QString& variable : options.environment) {
        const auto equals = variable.indexOf(u'=');
        env.insert(variable.left(equals), variable.mid(equals + 1));
    }
    return env;
}

ToolResult RunningProgram::runCommand(const QString& dataDir, const QStringList& arguments,
                                      const QByteArray& input, const Options& options) {
    return runToolForResult(binaryPath(), arguments, environment(dataDir, options), input);
}

ToolResult RunningProgram::command(const QStringList& arguments, const QByteArray& input) const {
    return runCommand(_dataDir, arguments, input, _options);
}

void RunningProgram::_start(const Options& options) {
    const QProcessEnvironment env = environment(_dataDir, options);
    _process.setProcessEnvironment(env);
    const bool capture = options.captureErrorOutput || !options.startedOnErrorOutput.isEmpty();
    _process.setProcessChannelMode(capture ? QProcess::SeparateChannels : QProcess::ForwardedErrorChannel);
    // A program started again on the same data directory appends to the log of its earlier run
    // (or starts a new one when it rotates the log): only what this run wrote counts.
    const qsizetype earlierLog = log().size();
    const auto startedLines = [this, earlierLog] {
        const QString text = log();
        const QString fresh = text.size() >= earlierLog ? text.mid(earlierLog) : text;
        return fresh.contains(QStringLiteral("registered")) ||
               fresh.contains(QStringLiteral("hotkey register failed"));
    };
    _process.start(binaryPath(), {});
    if (!_process.waitForStarted(10000)) {
        ADD_FAILURE() << "brindle did not start: " << _process.errorString().toStdString();
        return;
    }
    const bool started = spinUntil([&] {
        if (!options.startedOnErrorOutput.isEmpty()) {
            return errorOutput().contains(options.startedOnErrorOutput);
        }
        return startedLines();
    });
    if (!started) {
        ADD_FAILURE() << "brindle did not finish starting; its log:\n"
                      << log().toStdString() << "its standard error:\n"
                      << errorOutput().toStdString();
    }
}

QString RunningProgram::log() const {
    QFile file(_dataDir + QStringLiteral("/log/app.log"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString RunningProgram::errorOutput() {
    _errorOutput += QString::fromUtf8(_process.readAllStandardError());
    return _errorOutput;
}

int RunningProgram::logCount(const QString& text) const {
    int count = 0;
    for (const QString& line : log().split(u'\n', Qt::SkipEmptyParts)) {
        count += line.contains(text) ? 1 : 0;
    }
    return count;
}

bool RunningProgram::waitForLog(const QString& text, int times) const {
    return spinUntil([&] { return logCount(text) >= times; });
}

int RunningProgram::stop() {
    if (_process.state() != QProcess::NotRunning) {
        ::kill(pid_t(_process.processId()), SIGTERM);
        // A sanitizer build's leak check at exit takes some seconds of its own.
        if (!_process.waitForFinished(30000)) {
            return -1;
        }
    }
    return _process.exitStatus() == QProcess::NormalExit ? _process.exitCode() : -1;
}

ToolResult runToolForResult(const QString& program, const QStringList& arguments) {
    return runToolForResult(program, arguments, QProcessEnvironment::systemEnvironment());
}

ToolResult runToolForResult(const QString& program, const QStringList& arguments,
                            const QProcessEnvironment& environment, const QByteArray& input) {
    QProcess tool;
    tool.setProcessEnvironment(environment);
    tool.start(program, arguments);
    if (!tool.waitForStarted(10000)) {
        ADD_FAILURE() << program.toStdString() << ": " << tool.errorString().toStdString();
        return {};
    }
    tool.write(input);
    tool.closeWriteChannel();
    if (!tool.waitForFinished(10000)) {
        ADD_FAILURE() << program.toStdString() << " did not finish";
        return {};
    }
    const int exitCode = tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
    return {exitCode, tool.readAllStandardOutput(), tool.readAllStandardError()};
}

void runTool(const QString& program, const QStringList& arguments) {
    const ToolResult result = runToolForResult(program, arguments);
    EXPECT_EQ(result.exitCode, 0) << program.toStdString() << ": " << result.errors.toStdString();
}

} // namespace brindle::test
