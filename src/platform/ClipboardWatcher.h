#pragma once

#include "core/ClipCapture.h"
#include "core/Clock.h"

#include <QObject>
#include <memory>

namespace brindle {

class ClipboardBackend;

// Notices every change of the system clipboard and emits it as one capture. Whoever writes
// the clipboard on the program's behalf calls suppressNext() first, so the program does not
// capture its own write.
class ClipboardWatcher : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The program's next write to the clipboard is its own: that content, read back within a
    // few seconds of the write, is not captured. A refused write leaves nothing behind.
    virtual void suppressNext() = 0;
    // Stop watching; no capture is emitted afterwards and closed() is emitted once.
    virtual void dispose() = 0;
    // The clipboard this watcher observes, for the program's own writes (call suppressNext()
    // first); null for a watcher that has none.
    virtual ClipboardBackend* clipboardBackend() { return nullptr; }

signals:
    // A capture made while nobody is connected is dropped.
    void captured(const brindle::ClipCapture& capture);
    void closed();
};

// The watcher of this platform's clipboard, polling on `clock`. Needs the QGuiApplication.
std::unique_ptr<ClipboardWatcher> createPlatformWatcher(Clock& clock);

} // namespace brindle
