#pragma once

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>

namespace brindle {

// The bytes of an image being received, kept whole, with their SHA-256 taken on the thread pool
// while they arrive, one piece after another, so the digest is ready soon after the last chunk
// instead of holding the loop for the whole image at the end.
class HashedBuffer {
public:
    // Room for `capacity` bytes is set aside at once, so the bytes never move while a piece of
    // them is being hashed.
    explicit HashedBuffer(qsizetype capacity);

    // `bytes` must fit in the room that is left.
    void append(QByteArrayView bytes);
    // Waits for the hashing and yields the bytes with their lower-case hex digest; once only.
    QCoro::Task<std::pair<QByteArray, QString>> finish();

private:
    struct Shared;
    void _hashFrom(qsizetype end);

    std::shared_ptr<Shared> _shared;
    // Bytes up to here are hashed or being hashed.
    qsizetype _queued = 0;
    // The running or last hashing job, once there was one.
    std::optional<QFuture<void>> _job;
};

} // namespace brindle
