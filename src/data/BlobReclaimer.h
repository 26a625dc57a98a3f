#pragma once

#include "data/BlobStore.h"
#include "data/ClipRepository.h"

#include <QObject>
#include <QPointer>
#include <qcoro/qcorotask.h>

namespace brindle {

// Removes the image files that no live entry refers to: at once when the history lets go of
// one (a delete, a clear, a trim, a merge), and in one sweep at start-up, which also takes
// the temporaries of saves that were cut off and the text that tombstones still hold.
class BlobReclaimer : public QObject {
    Q_OBJECT
public:
    BlobReclaimer(ClipRepository& repository, BlobStore& store, QObject* parent = nullptr);

    QCoro::Task<> sweep();

private:
    QCoro::Task<> _recheck(QString ref);
    // Asks the history which of `refs` no live entry needs and discards those in the same turn
    // of the loop that receives the answer.
    QCoro::Task<> _discardUnreferenced(QStringList refs);

    QPointer<ClipRepository> _repository;
    QPointer<BlobStore> _store;
};

} // namespace brindle
