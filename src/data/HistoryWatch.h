#pragma once

#include "core/ClipEntry.h"

#include <QObject>
#include <QPointer>
#include <atomic>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace brindle {

class ClipRepository;

// A live history list for one search text. It reads the list when made and again after
// every change the repository announces; `changed` fires after each new list, `failed`
// when a read fails. Changes that arrive while a read runs are folded into one more read
// after it, so a burst of changes costs a few reads and the last list is always current.
//
// Listen with a connection and read `entries()`; do not `co_await` the `changed` signal,
// which may fire again before an awaiting coroutine resumes.
class HistoryWatch : public QObject {
    Q_OBJECT
public:
    HistoryWatch(ClipRepository& repository, std::optional<QString> query, QObject* parent = nullptr);
    // A read still queued or running is no longer wanted: it stops early.
    ~HistoryWatch() override;

    const std::optional<QString>& query() const { return _query; }
    // The last list read; empty until the first read finishes.
    const std::vector<ClipEntry>& entries() const { return _entries; }
    // Whether a first list has been delivered.
    bool ready() const { return _ready; }

signals:
    void changed();
    void failed(const QString& message);

private:
    void _reload();
    QCoro::Task<> _read();

    QPointer<ClipRepository> _repository;
    std::optional<QString> _query;
    std::vector<ClipEntry> _entries;
    bool _ready = false;
    bool _reading = false;
    bool _stale = false; // a change arrived while a read was running
    std::shared_ptr<std::atomic<bool>> _superseded = std::make_shared<std::atomic<bool>>(false);
};

} // namespace brindle
