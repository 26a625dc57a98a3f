#include "platform/ClipboardWrites.h"

#include "core/Errors.h"

namespace brindle {

QCoro::Task<> writeImageToClipboard(QPointer<ClipboardBackend> backend, Clock* clock, QByteArray png) {
    co_await clock->sleep(Millis(0));
    if (!backend || !backend->writeImage(png)) {
        throw Error(QStringLiteral("SetClipboardData failed"));
    }
}

} // namespace brindle
