/*
 * Replaces files through a temporary copy, and reads or hashes existing ones. Bytes are written,
 * forced to disk and only then renamed over the target; with the rename first, a crash could leave
 * the final name on data that never reached the disk. A rename works only within one file system,
 * so the temporary file must be on the same one as its target. Failures leave as IoError.
 */
#include "core/Files.h"

#include "core/Errors.h"
#include "core/Hashing.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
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
        // A signal came before anything was written, so the same bytes are tried again.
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
        // If 4096 of 10000 bytes went out, the next turn starts at offset 4096 with 5904 left.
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

namespace {

void renameOver(const QString& temporaryPath, const QString& path) {
    // The system's rename replaces an existing target in one step, which QFile::rename would
    // refuse to do.
    if (std::rename(QFile::encodeName(temporaryPath).constData(), QFile::encodeName(path).constData()) != 0) {
        fail("rename", temporaryPath, errno);
    }
}

// Plain system calls, so that each failure is reported with the system's own reason; a full
// disk often shows only when the data is flushed.
void writeAtomically(const QString& path, const QByteArray& bytes, const QString& temporaryPath,
                     bool ownerOnly) {
    const QByteArray temporaryName = QFile::encodeName(temporaryPath);
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
    if (ownerOnly) {
        // A leftover temporary file would keep its own, perhaps wider, permissions.
        ::unlink(temporaryName.constData());
        // Makes open() fail if the name exists again after the unlink, so the file opened is a new
        // one with the mode given below.
        flags |= O_EXCL;
    } else {
        flags |= O_TRUNC;
    }
    // The process's umask narrows the mode: 0666 under a umask of 022 becomes 0644.
    const int fd = ::open(temporaryName.constData(), flags, ownerOnly ? S_IRUSR | S_IWUSR : 0666);
    if (fd < 0) {
        fail("write", temporaryPath, errno);
    }
    if (!writeAll(fd, bytes) || ::fsync(fd) != 0) {
        // Saved because close() may change errno before the message is built.
        const int errnum = errno;
        ::close(fd);
        fail("write", temporaryPath, errnum);
    }
    // Some file systems report a failed write only on close, so the rename must wait for this
    // result.
    if (::close(fd) != 0) {
        fail("write", temporaryPath, errno);
    }
    renameOver(temporaryPath, path);
}

} // namespace

void writeFileAtomically(const QString& path, const QByteArray& bytes, const QString& temporaryPath) {
    writeAtomically(path, bytes, temporaryPath, false);
}

void writeOwnerOnlyFileAtomically(const QString& path, const QByteArray& bytes) {
    writeAtomically(path, bytes, path + QStringLiteral(".tmp"), true);
}

QByteArray readWholeFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw IoError(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    }
    return file.readAll();
}

FileDigest digestOfRest(QFile& file) {
    constexpr qint64 kBlockBytes = 256 * 1024;
    QByteArray block(kBlockBytes, Qt::Uninitialized);
    Sha256Stream stream;
    FileDigest digest;
    for (;;) {
        // A short read does not end the loop, only 0 does: 600 KiB may come as 256, 256 and 88
        // KiB, then 0. With nothing left at the start, the length is 0 and the digest is that of
        // no bytes.
        const qint64 read = file.read(block.data(), kBlockBytes);
        if (read < 0) {
            throw IoError(QStringLiteral("cannot read %1: %2").arg(file.fileName(), file.errorString()));
        }
        if (read == 0) {
            break;
        }
        stream.add(QByteArrayView(block.constData(), read));
        digest.length += read;
    }
    digest.sha = stream.finishHex();
    return digest;
}

void commitFile(QFile& file, const QString& path) {
    // flush() empties Qt's buffer into the system and fsync() takes it from there to disk, so both
    // are needed, in this order and before close() gives up the handle.
    if (!file.flush()) {
        throw IoError(QStringLiteral("cannot write %1: %2").arg(file.fileName(), file.errorString()));
    }
    if (::fsync(file.handle()) != 0) {
        fail("write", file.fileName(), errno);
    }
    file.close();
    renameOver(file.fileName(), path);
}

} // namespace brindle
