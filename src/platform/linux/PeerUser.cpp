/*
 * Tells which user runs this process or opened the other end of a local socket, and makes folders
 * that only this user may enter.
 */
#include "platform/PeerUser.h"

#include "core/Errors.h"

#include <QDir>
#include <QFile>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brindle {

UserId currentUserId() {
    return UserId(::geteuid());
}

std::optional<UserId> peerUserId(qintptr socketDescriptor) {
    // The kernel records these when the connection is made, so a later change of user by the peer
    // does not show.
    struct ucred credentials {};
    socklen_t length = sizeof credentials;
    if (::getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        length != sizeof credentials) {
        return std::nullopt;
    }
    return UserId(credentials.uid);
}

void makePrivateFolder(const QString& folder) {
    if (!QDir().mkpath(folder)) {
        throw IoError(QStringLiteral("cannot create the folder ") + folder);
    }
    const QByteArray name = QFile::encodeName(folder);
    struct stat info {};
    // lstat does not follow links, so a symbolic link here is refused even when it leads to a
    // folder.
    if (::lstat(name.constData(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        throw IoError(QStringLiteral("%1 is not a folder").arg(folder));
    }
    if (info.st_uid != ::geteuid()) {
        throw IoError(QStringLiteral("the folder %1 belongs to another user").arg(folder));
    }
    // The mask includes the special bits, so 02700 does not pass for 0700.
    if ((info.st_mode & 07777) != 0700 && ::chmod(name.constData(), 0700) != 0) {
        throw IoError(QStringLiteral("cannot make the folder %1 private").arg(folder));
    }
}

} // namespace brindle
