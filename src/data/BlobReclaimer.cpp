/*
 * Connects the history to the image folder so that files go when entries stop needing them. The
 * history's signal leads straight to the store's discard; a blob released after a refused discard,
 * and the listing that sweep() takes, pass through _discardUnreferenced(), which asks the history
 * first. The coroutines can outlast the objects they use, so the pointers are tested again after
 * an await, before members are read.
 */
#include "data/BlobReclaimer.h"

#include "core/Errors.h"
#include "core/Log.h"

namespace brindle {

BlobReclaimer::BlobReclaimer(ClipRepository& repository, BlobStore& store, QObject* parent)
    : QObject(parent), _repository(&repository), _store(&store) {
    // Direct: the files go in the turn that learns of the change, before any capture that
    // stored the same image afterwards has released its hold.
    connect(&repository, &ClipRepository::blobsUnreferenced, &store, &BlobStore::discard,
            Qt::DirectConnection);
    // The history must be asked again here, since the hold that just ended may belong to a capture
    // whose entry now uses this image.
    connect(&store, &BlobStore::releasedAfterDiscard, this, [this](const QString& ref) { _recheck(ref); });
}

QCoro::Task<> BlobReclaimer::sweep() {
    const QPointer<BlobReclaimer> self(this);
    try {
        if (!_repository || !_store) {
            co_return;
        }
        auto scrubbing = _repository->scrubTombstones();
        co_await scrubbing;
        // self is tested first, because _store is a member and may not be read once this object is
        // gone.
        if (!self || !_store) {
            co_return;
        }
        auto listing = _store->fileNames();
        const QStringList names = co_await listing;
        if (!self || !_store) {
            co_return;
        }
        QStringList blobs;
        QStringList others;
        for (const QString& name : names) {
            (BlobStore::isValidRef(name) ? blobs : others) << name;
        }
        // Temporaries of cut-off saves go whatever the history holds.
        _store->discard(others);
        auto discarding = _discardUnreferenced(blobs);
        co_await discarding;
    } catch (...) {
        logLine(QStringLiteral("storage sweep failed: ") + errorText(std::current_exception()));
    }
}

QCoro::Task<> BlobReclaimer::_recheck(QString ref) {
    try {
        auto discarding = _discardUnreferenced({ref});
        co_await discarding;
    } catch (...) {
        logLine(QStringLiteral("blob removal failed: ") + errorText(std::current_exception()));
    }
}

QCoro::Task<> BlobReclaimer::_discardUnreferenced(QStringList refs) {
    const QPointer<BlobReclaimer> self(this);
    if (!_repository || refs.isEmpty()) {
        co_return;
    }
    auto asking = _repository->unreferencedBlobs(refs);
    const QStringList unreferenced = co_await asking;
    if (self && _store) {
        _store->discard(unreferenced);
    }
}

} // namespace brindle
