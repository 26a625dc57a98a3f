#pragma once

#include "data/BlobStore.h"
#include "protocol/BlobStartMessage.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <memory>
#include <optional>

namespace brindle {

// One blob being received, written to disk as it comes: an image through the blob store, where
// it takes its name only once its digest is checked; an installer straight to its part file, so
// it may be resumed after an interruption.
struct IncomingBlob {
    IncomingBlob(QString sha, std::int64_t size, BlobStore::Writer image)
        : sha(std::move(sha)), size(size), kind(BlobStartMessage::kPng), image(std::move(image)) {}
    IncomingBlob(QString sha, std::int64_t size, std::unique_ptr<QFile> file, std::int64_t apkOffset)
        : sha(std::move(sha)), size(size), kind(BlobStartMessage::kApk), file(std::move(file)),
          apkOffset(apkOffset) {}

    // Writes to the image or the part file. Throws IoError when the file cannot take them.
    void add(const QByteArray& bytes);

    // Expected SHA-256 of the whole content, lower-case hex.
    QString sha;
    // Bytes this transfer announced.
    std::int64_t size = 0;
    QString kind;
    // Images only.
    std::optional<BlobStore::Writer> image;
    // Installers only: the open part file, and where in the installer this transfer begins.
    std::unique_ptr<QFile> file;
    std::optional<std::int64_t> apkOffset;
    std::int64_t nextSeq = 0;
    std::int64_t received = 0;
};

} // namespace brindle
