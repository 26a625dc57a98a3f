#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace brindle::test {

// The brindle-relay program of this build, started with `arguments`, its log (standard error)
// collected. It is asked to end with SIGTERM when the object goes, and killed if it does not.
class RelayProgram {
public:
    explicit RelayProgram(const QStringList& arguments);
    ~RelayProgram();

    // Waits until the log holds `text`.
    bool says(const QString& text);
    // The port of the log's "relay listening" line, 0 when none came.
    quint16 port();
    // Waits until the program has ended.
    bool finished();

    QProcess process;
    QByteArray output;
};

} // namespace brindle::test
