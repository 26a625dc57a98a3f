#pragma once

#include "core/Clock.h"

#include <QDateTime>
#include <QFile>
#include <QObject>
#include <deque>
#include <optional>

namespace brindle {

// The rotating log file "log/app.log" of the data directory. Logging never blocks the
// caller: lines are stamped at once and written later on the event loop, in call order.
class FileLog : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kRotateBytes = 1024 * 1024;
    static constexpr int kSizeCheckEvery = 200;
    static constexpr int kFlushEvery = 50;

    // Opens the log (rotating an oversized file first) and writes `banner` as its first line.
    // Failures leave a log that accepts lines and drops them.
    FileLog(const QString& dataDir, const QString& banner);

    // Points the process-wide log hook at a FileLog, once per process; later calls do nothing.
    static void install(const QString& dataDir, const QString& banner);
    // The installed log, if any.
    static FileLog* installed();

    static QString startBanner(const QString& dataDir, const QString& deviceId);
    static QString timestamp(const QDateTime& localTime);

    // The log folder; none when the log could not be set up.
    std::optional<QString> logDir() const { return _logDir; }

    void log(const QString& message);
    // Writes what is still pending, giving up after `limit`.
    void drain(Millis limit);

private:
    void enqueue(QString line);
    void writePending();
    void write(const QString& line);
    void rotate();
    void rotateIfNeededSync();
    static void note(const QString& text);

    std::optional<QString> _logDir;
    QFile _file;
    std::deque<QString> _pending;
    bool _writeScheduled = false;
    int _writesSinceSizeCheck = 0;
    int _writesSinceFlush = 0;
};

} // namespace brindle
