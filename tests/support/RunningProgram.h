#pragma once

#include "support/TempDir.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace brindle::test {

// What an outside tool printed and how it ended.
struct ToolResult {
    int exitCode = -1;
    QByteArray output;
    QByteArray errors;
};

// The real brindle binary, started the way a user starts it, on its own data directory.
// The X11 areas run it on their private Xvfb; other areas run it on the offscreen platform.
class RunningProgram {
public:
    struct Options {
        QString deviceId = QStringLiteral("e2e-device");
        bool capture = true;
        // Extra environment variables, "NAME=value".
        QStringList environment;
        // Keep standard error for errorOutput() instead of passing it through.
        bool captureErrorOutput = false;
        // When not empty: start-up is complete once standard error shows this text (for data
        // directories where no log can be written). It implies captureErrorOutput.
        QString startedOnErrorOutput;
    };

    // Starts the program on `dataDir` and waits until it has tried to register its hotkey,
    // the last step of its start-up (or as Options say). Fails the test when it does not get
    // there.
    explicit RunningProgram(QString dataDir);
    RunningProgram(QString dataDir, Options options);
    ~RunningProgram();

    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    static QString binaryPath();
    // The environment the program runs in on `dataDir`: never the user's keyring, sync port or
    // runtime folder.
    static QProcessEnvironment environment(const QString& dataDir, const Options& options);
    // Runs `brindle` with `arguments` to its end on `dataDir`, as a script would, with `input`
    // on its standard input.
    static ToolResult runCommand(const QString& dataDir, const QStringList& arguments,
                                 const QByteArray& input, const Options& options);
    // The same beside this program.
    ToolResult command(const QStringList& arguments, const QByteArray& input = {}) const;

    const QString& dataDir() const { return _dataDir; }
    QString databasePath() const { return _dataDir + QStringLiteral("/brindle.db"); }
    // The program's XDG_CONFIG_HOME, inside its data directory.
    QString configHome() const { return configHomeOf(_dataDir); }
    static QString configHomeOf(const QString& dataDir) { return dataDir + QStringLiteral("/config"); }
    QProcess& process() { return _process; }

    // The whole log file as written so far.
    QString log() const;
    // Standard error as written so far, when captured.
    QString errorOutput();
    // How many log lines contain `text`.
    int logCount(const QString& text) const;
    // Spins the event loop until the log holds `text` at least `times` times.
    bool waitForLog(const QString& text, int times = 1) const;

    // Ends the program with SIGTERM; yields its exit code, or -1 when it did not end normally.
    int stop();

private:
    void _start(const Options& options);

    QString _dataDir;
    Options _options;
    QProcess _process;
    QString _errorOutput;
};

// Runs an outside tool (xdotool, xclip …) to its end and gives its exit code and standard output;
// fails the test when it does not start or does not finish in time.
ToolResult runToolForResult(const QString& program, const QStringList& arguments);
ToolResult runToolForResult(const QString& program, const QStringList& arguments,
                            const QProcessEnvironment& environment, const QByteArray& input = {});
// The same for a tool that must succeed: fails the test when it exits with an error.
void runTool(const QString& program, const QStringList& arguments);

} // namespace brindle::test
