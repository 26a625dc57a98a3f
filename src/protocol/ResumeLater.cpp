#include "protocol/ResumeLater.h"

#include <QCoreApplication>

namespace brindle {

void resumeLater(std::coroutine_handle<> handle) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
}

} // namespace brindle
