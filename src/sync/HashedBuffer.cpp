#include "sync/HashedBuffer.h"

#include "core/Background.h"
#include "core/Errors.h"
#include "core/Hashing.h"

namespace brindle {
namespace {

// Unhashed bytes that are worth a job of their own.
constexpr qsizetype kPieceBytes = 1024 * 1024;

} // namespace

// What a hashing job reads and updates; it outlives the buffer's owner while a job runs.
struct HashedBuffer::Shared {
    QByteArray bytes;
    Sha256Stream digest;
};

HashedBuffer::HashedBuffer(qsizetype capacity) : _shared(std::make_shared<Shared>()) {
    _shared->bytes.reserve(capacity);
}

void HashedBuffer::append(QByteArrayView bytes) {
    QByteArray& held = _shared->bytes;
    if (held.size() + bytes.size() > held.capacity()) {
        throw ArgumentError(QStringLiteral("more bytes than the buffer was made for"));
    }
    held.append(bytes);
    if (held.size() - _queued >= kPieceBytes && (!_job || _job->isFinished())) {
        _hashFrom(held.size());
    }
}

void HashedBuffer::_hashFrom(qsizetype end) {
    // The job gets a plain view: appends write only past `end` and never move the bytes.
    const QByteArrayView piece(_shared->bytes.constData() + _queued, end - _queued);
    _queued = end;
    // Hashing cannot throw, so the job needs none of runInBackground's exception handling.
    _job = QtConcurrent::run([shared = _shared, piece] { shared->digest.add(piece); });
}

QCoro::Task<std::pair<QByteArray, QString>> HashedBuffer::finish() {
    const std::shared_ptr<Shared> shared = _shared;
    if (_job) {
        QFuture<void> last = *_job;
        co_await last;
    }
    const QByteArrayView rest(shared->bytes.constData() + _queued, shared->bytes.size() - _queued);
    _queued = shared->bytes.size();
    auto hashing = runInBackground([shared, rest] {
        shared->digest.add(rest);
        return shared->digest.finishHex();
    });
    QString digest = co_await hashing;
    co_return std::pair(std::exchange(shared->bytes, {}), std::move(digest));
}

} // namespace brindle
