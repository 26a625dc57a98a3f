#include "core/Files.h"

#include "core/Errors.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <unistd.h>

namespace brindle {

QString joinPath(const QString& folder, const QString& name) {
    return QDir::toNativeSeparators(folder + u'/' + name);
}

namespace {

void writeAtomically(const QString& path, const QByteArray& bytes, const QString& temporaryPath,
                     std::optional<QFileDevice::Permissions> permissions) {
    QFile file(temporaryPath);
    bool opened = false;
    if (permissions) {
        // A leftover temporary file would keep its own, perhaps wider, permissions.
        QFile::remove(temporaryPath);
        opened = file.open(QIODevice::WriteOnly | QIODevice::NewOnly, *permissions);
    } else {
        opened = file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    }
    if (!opened) {
        throw IoError(QStringLiteral("cannot write %1: %2").arg(temporaryPath, file.errorString()));
    }
    if (file.write(bytes) != bytes.size() || !file.flush() || ::fsync(file.handle()) != 0) {
        const QString reason = file.errorString();
        file.close();
        throw IoError(QStringLiteral("cannot write %1: %2").arg(temporaryPath, reason));
    }
    file.close();
    if (std::rename(QFile::encodeName(temporaryPath).constData(), QFile::encodeName(path).constData()) != 0) {
        throw IoError(QStringLiteral("cannot rename %1: %2").arg(temporaryPath, QString::fromLocal8Bit(strerror(errno))));
    }
}

} // namespace

void writeFileAtomically(const QString& path, const QByteArray& bytes, const QString& temporaryPath) {
    writeAtomically(path, bytes, temporaryPath, std::nullopt);
}

void writeOwnerOnlyFileAtomically(const QString& path, const QByteArray& bytes) {
    writeAtomically(path, bytes, path + QStringLiteral(".tmp"),
                    QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

QByteArray readWholeFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw IoError(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    }
    return file.readAll();
}

} // namespace brindle
