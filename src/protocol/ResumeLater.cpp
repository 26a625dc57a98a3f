#include "protocol/ResumeLater.h"

#include <QAbstractEventDispatcher>

namespace brindle {

void resumeLater(std::coroutine_handle<> handle) {
    // The calling thread's own loop: a coroutine of an engine on another thread goes on there.
    QMetaObject::invokeMethod(
        QAbstractEventDispatcher::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
}

} // namespace brindle
