/*
 * Runs the relay binary and collects its output while the event loop turns. The waiting methods
 * turn that loop themselves and search all output so far, so a line that came before the call
 * still matches.
 */
#include "support/RelayProgram.h"

#include "support/Await.h"
#include "support/TestPaths.h"

#include <QRegularExpression>

namespace brindle::test {

RelayProgram::RelayProgram(const QStringList& arguments) {
    process.setProcessChannelMode(QProcess::MergedChannels);
    QObject::connect(&process, &QProcess::readyRead, &process, [this] { output += process.readAll(); });
    process.start(buildDir() + QStringLiteral("/src/relay/brindle-relay"), arguments);
}

RelayProgram::~RelayProgram() {
    if (process.state() == QProcess::NotRunning) {
        return;
    }
    process.terminate();
    // Three seconds to end by itself; after the kill, the second wait lets the process finish
    // before QProcess is destroyed.
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished();
    }
}

bool RelayProgram::says(const QString& text) {
    return spinUntil([&] { return QString::fromUtf8(output).contains(text); });
}

quint16 RelayProgram::port() {
    // The blank after the digits keeps a half-received number from matching, such as 43 of 43210.
    static const QRegularExpression listening(QStringLiteral("relay listening on 127\\.0\\.0\\.1:(\\d+) "));
    QRegularExpressionMatch match;
    spinUntil([&] { return (match = listening.match(QString::fromUtf8(output))).hasMatch(); });
    return match.hasMatch() ? match.captured(1).toUShort() : 0;
}

bool RelayProgram::finished() {
    return spinUntil([&] { return process.state() == QProcess::NotRunning; });
}

} // namespace brindle::test
