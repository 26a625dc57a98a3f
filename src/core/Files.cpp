#include "core/Files.h"

#include "core/Errors.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace brindle {

QString joinPath(const QString& folder, const QString& name) {
    return QDir::toNativeSeparators(folder + u'/' + name);
}

void writeFileAtomically(const QString& path, const QByteArray& bytes, const QString& temporaryPath) {
    QFile file(temporaryPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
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

QByteArray readWholeFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw IoError(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    }
    return file.readAll();
}

} // namespace brindle
