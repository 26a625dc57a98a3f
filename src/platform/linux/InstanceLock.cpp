/*
 * Marks a running instance by a write lock on an open file. A successful take keeps the
 * descriptor, and with it the lock, which moves with the object and ends when the descriptor is
 * closed. isHeld asks about the lock without taking it.
 */
#include "platform/InstanceLock.h"

#include "core/Errors.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace brindle {
namespace {

// A lock of the open file itself (not of the process), so nothing else this process opens or
// closes can drop it by accident.
struct flock wholeFileWriteLock() {
    // The zeroed fields matter: start 0 and length 0 cover the whole file however it grows, and
    // this kind of lock requires a process ID of 0.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return lock;
}

} // namespace

std::optional<InstanceLock> InstanceLock::take(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw IoError(
            QStringLiteral("cannot open %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    }
    struct flock lock = wholeFileWriteLock();
    if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        // Saved at once, since close may change errno.
        const int error = errno;
        ::close(fd);
        // Both codes mean that someone else holds the lock, which is an answer; anything else is
        // an error.
        if (error == EAGAIN || error == EACCES) {
            return std::nullopt;
        }
        throw IoError(
            QStringLiteral("cannot lock %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(error))));
    }
    return InstanceLock(fd);
}

bool InstanceLock::isHeld(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // A file that cannot be opened, a missing one included, counts as not held.
        return false;
    }
    struct flock lock = wholeFileWriteLock();
    // The query overwrites l_type with F_UNLCK if the lock could have been taken; otherwise it
    // describes the lock in the way.
    const bool held = ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

// -1 marks an object without a lock, so the destructor of a moved-from one closes nothing.
InstanceLock::InstanceLock(InstanceLock&& other) noexcept : _fd(std::exchange(other._fd, -1)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
    if (this != &other) {
        if (_fd >= 0) {
            ::close(_fd);
        }
        _fd = std::exchange(other._fd, -1);
    }
    return *this;
}

InstanceLock::~InstanceLock() {
    if (_fd >= 0) {
        ::close(_fd);
    }
}

} // namespace brindle
