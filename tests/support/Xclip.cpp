/*
 * Runs xclip as a child process to set or read the clipboard. Copying and pasting each start it
 * and then share one wait loop, which keeps this process's events going and turns a timeout, a
 * crash or a non-zero exit code into an exception.
 */
#include "support/Xclip.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <stdexcept>

namespace brindle::test {
namespace {

constexpr int limitMs = 10'000;

// Keeps the event loop turning while xclip runs: when this process owns the clipboard, xclip
// waits for our answer to its request.
void finish(QProcess& xclip) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (xclip.state() != QProcess::NotRunning && elapsed.elapsed() < limitMs) {
        // Short waits alternate with event handling; a single long wait would leave xclip's
        // request to this process unanswered until the limit.
        xclip.waitForFinished(5);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // Still running here means the limit has passed; the QProcess destructor then kills it as the
    // exception leaves the caller.
    if (xclip.state() != QProcess::NotRunning || xclip.exitStatus() != QProcess::NormalExit ||
        xclip.exitCode() != 0) {
        throw std::runtime_error("xclip failed: " + xclip.readAllStandardError().toStdString());
    }
}

} // namespace

void xclipCopy(const QByteArray& data, const QString& target) {
    QStringList args{QStringLiteral("-selection"), QStringLiteral("clipboard")};
    if (!target.isEmpty()) {
        args << QStringLiteral("-t") << target;
    }
    args << QStringLiteral("-i");
    QProcess xclip;
    // The owner process it leaves behind keeps no pipe of ours open.
    xclip.setStandardOutputFile(QProcess::nullDevice());
    xclip.setStandardErrorFile(QProcess::nullDevice());
    xclip.start(QStringLiteral("xclip"), args);
    if (!xclip.waitForStarted(limitMs)) {
        throw std::runtime_error("cannot start xclip (is it installed? tools/setup.sh installs it)");
    }
    xclip.write(data);
    // xclip reads its input up to end of file, so it cannot offer the data before this.
    xclip.closeWriteChannel();
    finish(xclip);
}

QByteArray xclipPaste(const QString& target, const QString& display) {
    QProcess xclip;
    // With no display given, xclip inherits this process's environment, DISPLAY included.
    if (!display.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        xclip.setProcessEnvironment(env);
    }
    xclip.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                          QStringLiteral("-t"), target, QStringLiteral("-o")});
    if (!xclip.waitForStarted(limitMs)) {
        throw std::runtime_error("cannot start xclip (is it installed? tools/setup.sh installs it)");
    }
    finish(xclip);
    return xclip.readAllStandardOutput();
}

} // namespace brindle::test
