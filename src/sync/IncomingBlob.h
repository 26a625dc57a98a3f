#pragma once

#include "sync/HashedBuffer.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <memory>
#include <optional>

namespace brindle {

// One blob being received. An image is kept whole in memory, hashed as it comes, until its digest
// is checked; an installer goes straight to its part file on disk, so it may be resumed after an
// interruption.
struct IncomingBlob {
    IncomingBlob(QString sha, std::int64_t size, QString kind, std::unique_ptr<QFile> file = {},
                 std::optional<std::int64_t> apkOffset = std::nullopt)
        : sha(std::move(sha)), size(size), kind(std::move(kind)), file(std::move(file)),
          apkOffset(apkOffset) {
        if (!this->file) {
            image.emplace(size);
        }
    }

    // Writes to the part file when there is one, else keeps the bytes. Throws IoError when the
    // part file cannot take them. At most `size` bytes in all.
    void add(const QByteArray& bytes);

    // Expected SHA-256 of the whole content, lower-case hex.
    QString sha;
    // Bytes this transfer announced.
    std::int64_t size = 0;
    QString kind;
    // Installers only: the open part file, and where in the installer this transfer begins.
    std::unique_ptr<QFile> file;
    std::optional<std::int64_t> apkOffset;
    // Images only: the bytes kept so far.
    std::optional<HashedBuffer> image;
    std::int64_t nextSeq = 0;
    std::int64_t received = 0;
};

} // namespace brindle
