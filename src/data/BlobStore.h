#pragma once

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace brindle {

// The PNG images of image entries, one file per distinct image named "<sha256>.png" in the
// folder "blobs". Callers name files after the hash of their bytes; the store checks nothing
// but the name's form and the size.
class BlobStore {
public:
    static constexpr qint64 kMaxBytes = 50LL * 1024 * 1024;

    explicit BlobStore(QString directory) : _directory(std::move(directory)) {}

    static bool isValidRef(const QString& ref);
    QString fileOf(const QString& ref) const;
    const QString& directory() const { return _directory; }

    // False for a name that is not valid, as read and save refuse it.
    QCoro::Task<bool> exists(QString ref) const;
    // None when the name is not valid or there is no such file.
    QCoro::Task<std::optional<QByteArray>> read(QString ref) const;
    // Throws ArgumentError for an invalid name or oversized bytes, IoError when writing fails.
    QCoro::Task<> save(QString ref, QByteArray bytes) const;

private:
    QString _directory;
};

} // namespace brindle
