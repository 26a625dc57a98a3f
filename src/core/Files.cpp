#include "core/Files.h"

#include "core/Errors.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace brindle {
namespace {

[[noreturn]] void fail(const char* what, const QString& path, int errnum) {
    throw IoError(QStringLiteral("cannot %1 %2: %3").arg(QLatin1String(what), path, systemErrorText(errnum)));
}

// Writes all of `bytes`; a short write is retried until the system reports why it stopped.
bool writeAll(int fd, const QByteArray& bytes) {
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0) {
            return false;
        }
        if (written == 0) {
            errno = EIO; // nothing written and no reason given
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

} // namespace

QString joinPath(const QString& folder, const QString& name) {
    return QDir::toNativeSeparators(folder + u'/' + name);
}

QString systemErrorText(int errnum) {
    return QString::fromLocal8Bit(std::strerror(errnum));
}

void writeFileAtomically(const QString& path, const QByteArray& bytes, const QString& temporaryPath) {
    // Plain system calls, so that each failure is reported with the system's own reason; a
    // full disk often shows only when the data is flushed.
    const int fd =
        ::open(QFile::encodeName(temporaryPath).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        fail("write", temporaryPath, errno);
    }
    if (!writeAll(fd, bytes) || ::fsync(fd) != 0) {
        const int errnum = errno;
        ::close(fd);
        fail("write", temporaryPath, errnum);
    }
    if (::close(fd) != 0) {
        fail("write", temporaryPath, errno);
    }
    if (std::rename(QFile::encodeName(temporaryPath).constData(), QFile::encodeName(path).constData()) != 0) {
        fail("rename", temporaryPath, errno);
    }
}

QByteArray readWholeFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw IoError(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    }
    return file.readAll();
}

} // namespace brindle
