/*
 * Keeps a log file of limited size with one older copy beside it. log() stamps a line and queues
 * it on the object's own thread, where a posted call later writes the whole queue. Counters in
 * write() decide when to check the size, rotate and force data to disk. The queue, counters and
 * file have no lock, so drain(), which empties the queue without waiting for the event loop, must
 * be called on that same thread.
 */
#include "core/FileLog.h"

#include "core/Files.h"
#include "core/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSysInfo>
#include <QThread>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace brindle {
namespace {

std::unique_ptr<FileLog>& installedLog() {
    static std::unique_ptr<FileLog> log;
    return log;
}

QString olderFile(const QString& file) {
    return file + QStringLiteral(".1");
}

// Deletes the older file and moves `file` into its place.
bool moveToOlder(const QString& file, QString& error) {
    // QFile::rename does not replace an existing file, so the older one has to go first. The
    // result is ignored: a missing older file is normal, and one that could not be removed makes
    // the rename fail.
    QFile::remove(olderFile(file));
    QFile current(file);
    if (!current.rename(olderFile(file))) {
        error = current.errorString();
        return false;
    }
    return true;
}

} // namespace

FileLog::FileLog(const QString& dataDir, const QString& banner) {
    const QString dir = joinPath(dataDir, QStringLiteral("log"));
    if (!QDir().mkpath(dir)) {
        note(QStringLiteral("file log disabled: cannot create ") + dir);
        return;
    }
    _logDir = dir;
    // Needs _logDir, and must run before the file is opened because it renames app.log by its
    // path.
    rotateIfNeededSync();
    _file.setFileName(joinPath(dir, QStringLiteral("app.log")));
    if (!_file.open(QIODevice::Append | QIODevice::WriteOnly)) {
        note(QStringLiteral("file log disabled: ") + _file.errorString());
        // With no folder set and the file closed, logDir() reports nothing and write() drops each
        // line.
        _logDir.reset();
        return;
    }
    if (!banner.isEmpty()) {
        log(banner);
    }
}

void FileLog::install(const QString& dataDir, const QString& banner) {
    auto& log = installedLog();
    if (log) {
        return;
    }
    log = std::make_unique<FileLog>(dataDir, banner);
    // Set after the log is stored, because the hook looks it up through installedLog() for each
    // line and uses it without a null check.
    setLogHook([](const QString& line) { installedLog()->log(line); });
}

FileLog* FileLog::installed() {
    return installedLog().get();
}

QString FileLog::startBanner(const QString& dataDir, const QString& deviceId) {
    QString banner = QStringLiteral("=== Brindle %1 start | %2 %3 | data=%4")
                         .arg(QStringLiteral(BRINDLE_VERSION), QSysInfo::kernelType(),
                              QSysInfo::prettyProductName(), dataDir);
    if (!deviceId.isEmpty()) {
        banner += QStringLiteral(" | id=") + deviceId;
    }
    return banner + QStringLiteral(" ===");
}

// Zero padding keeps the fields at a fixed width: month 3 becomes 03 and 45 ms becomes 045.
QString FileLog::timestamp(const QDateTime& t) {
    const QDate d = t.date();
    const QTime time = t.time();
    return QStringLiteral("%1-%2-%3 %4:%5:%6.%7")
        .arg(d.year())
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.day(), 2, 10, QLatin1Char('0'))
        .arg(time.hour(), 2, 10, QLatin1Char('0'))
        .arg(time.minute(), 2, 10, QLatin1Char('0'))
        .arg(time.second(), 2, 10, QLatin1Char('0'))
        .arg(time.msec(), 3, 10, QLatin1Char('0'));
}

void FileLog::log(const QString& message) {
    // Only a null string is dropped; an empty one still gives a line holding just the time.
    if (message.isNull()) {
        return;
    }
    note(message);
    QString line = timestamp(QDateTime::currentDateTime()) + u' ' + message + u'\n';
    if (QThread::currentThread() != thread()) {
        // Lines from other threads join the chain on the log's own thread, in arrival order.
        QMetaObject::invokeMethod(
            this, [this, line = std::move(line)]() mutable { enqueue(std::move(line)); },
            Qt::QueuedConnection);
        return;
    }
    enqueue(std::move(line));
}

void FileLog::enqueue(QString line) {
    _pending.push_back(std::move(line));
    // One posted call serves all lines queued before it runs: 100 lines logged in a row on this
    // thread post a single writePending().
    if (!_writeScheduled) {
        _writeScheduled = true;
        QMetaObject::invokeMethod(this, &FileLog::writePending, Qt::QueuedConnection);
    }
}

void FileLog::writePending() {
    // Lets the next enqueue() post a new call; if this stayed true, later lines would wait in the
    // queue for drain().
    _writeScheduled = false;
    while (!_pending.empty()) {
        write(_pending.front());
        _pending.pop_front();
    }
    if (_file.isOpen()) {
        _file.flush();
    }
}

void FileLog::drain(Millis limit) {
    QElapsedTimer elapsed;
    elapsed.start();
    // Delivers the lines other threads have posted, which are not in _pending yet, along with any
    // writePending() already scheduled.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    // The time is checked between lines, so a write that has begun is finished; lines left over
    // stay queued.
    while (!_pending.empty() && elapsed.elapsed() < limit.count()) {
        write(_pending.front());
        _pending.pop_front();
    }
    if (_file.isOpen()) {
        _file.flush();
    }
}

void FileLog::write(const QString& line) {
    if (!_file.isOpen()) {
        return;
    }
    const QByteArray bytes = line.toUtf8();
    if (_file.write(bytes) != bytes.size()) {
        note(QStringLiteral("log write failed: ") + _file.errorString());
        return;
    }
    // While running, the size is looked at on every 200th line, so the file can pass 1 MiB by as
    // much as those lines hold.
    if (++_writesSinceSizeCheck >= kSizeCheckEvery) {
        _writesSinceSizeCheck = 0;
        _file.flush();
        if (_file.size() >= kRotateBytes) {
            rotate();
            return;
        }
    }
    if (++_writesSinceFlush >= kFlushEvery) {
        _writesSinceFlush = 0;
        // flush() only hands the data to the system; fsync() then forces it to disk, so a power
        // cut costs roughly the last 50 lines at most.
        if (!_file.flush() || ::fsync(_file.handle()) != 0) {
            note(QStringLiteral("log write failed: ") + _file.errorString());
        }
    }
}

void FileLog::rotate() {
    if (!_logDir) {
        return;
    }
    const QString path = _file.fileName();
    _file.close();
    QString error;
    // The file object keeps its name, so open() creates a new, empty app.log once the old one has
    // moved. An empty `error` means that the move worked and the open failed.
    if (!moveToOlder(path, error) || !_file.open(QIODevice::Append | QIODevice::WriteOnly)) {
        note(QStringLiteral("log rotate failed: ") + (error.isEmpty() ? _file.errorString() : error));
        return;
    }
    _writesSinceSizeCheck = 0;
    _writesSinceFlush = 0;
}

void FileLog::rotateIfNeededSync() {
    const QString path = joinPath(*_logDir, QStringLiteral("app.log"));
    const QFileInfo info(path);
    QString error;
    if (info.exists() && info.size() >= kRotateBytes && !moveToOlder(path, error)) {
        note(QStringLiteral("log rotate failed: ") + error);
    }
}

// Prints to standard error when that is a terminal, which is checked once per process. log()
// passes its lines through here too, so a developer sees them at once, without the time stamp.
void FileLog::note(const QString& text) {
    // Problems of the log itself have nowhere else to go; a developer at a terminal sees them.
    static const bool toTerminal = ::isatty(STDERR_FILENO) != 0;
    if (toTerminal) {
        std::fprintf(stderr, "%s\n", text.toUtf8().constData());
    }
}

} // namespace brindle
