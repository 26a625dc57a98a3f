#include "data/BlobStore.h"

#include "core/Background.h"
#include "core/Errors.h"
#include "core/Files.h"
#include "core/Hashing.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace brindle {

bool BlobStore::isValidRef(const QString& ref) {
    static const QRegularExpression pattern(QStringLiteral("\\A[0-9a-f]{64}\\.png\\z"));
    return pattern.match(ref).hasMatch();
}

QString BlobStore::fileOf(const QString& ref) const {
    return joinPath(_directory, ref);
}

QCoro::Task<bool> BlobStore::exists(QString ref) const {
    if (!isValidRef(ref)) {
        co_return false;
    }
    const QString path = fileOf(ref);
    auto found = runInBackground([path] { return QFile::exists(path); });
    co_return co_await found;
}

QCoro::Task<std::optional<QByteArray>> BlobStore::read(QString ref) const {
    if (!isValidRef(ref)) {
        co_return std::nullopt;
    }
    const QString path = fileOf(ref);
    auto bytes = runInBackground([path]() -> std::optional<QByteArray> {
        if (!QFile::exists(path)) {
            return std::nullopt;
        }
        return readWholeFile(path);
    });
    co_return co_await bytes;
}

QCoro::Task<> BlobStore::save(QString ref, QByteArray bytes) const {
    if (!isValidRef(ref)) {
        throw ArgumentError(QStringLiteral("invalid blob ref: ") + ref);
    }
    if (bytes.size() > kMaxBytes) {
        throw ArgumentError(QStringLiteral("blob too large: ") + QString::number(bytes.size()));
    }
    const QString directory = _directory;
    const QString path = fileOf(ref);
    // Each save writes its own temporary file, so overlapping saves of one image (a capture
    // and a transfer) never write into each other's file; the last rename wins whole.
    const QString temporary = path + u'.' + QString::fromLatin1(secureRandomBytes(6).toHex()) + QStringLiteral(".tmp");
    auto written = runInBackground([directory, path, temporary, bytes] {
        if (!QDir().mkpath(directory)) {
            throw IoError(QStringLiteral("cannot create ") + directory);
        }
        writeFileAtomically(path, bytes, temporary);
    });
    co_await written;
}

} // namespace brindle
