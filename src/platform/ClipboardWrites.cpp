/*
 * Makes the program's own clipboard writes, images on a later turn and text at once, with failures
 * thrown as Error.
 */
#include "platform/ClipboardWrites.h"

#include "core/Errors.h"

namespace brindle {

QCoro::Task<> writeImageToClipboard(QPointer<ClipboardBackend> backend, Clock* clock, QByteArray png) {
    co_await clock->sleep(Millis(0));
    // The backend may be destroyed during the sleep, so the guarded pointer is tested only now.
    if (!backend || !backend->writeImage(png)) {
        throw Error(QStringLiteral("SetClipboardData failed"));
    }
}

void writeOwnText(ClipboardWatcher& watcher, const QString& text) {
    ClipboardBackend* backend = watcher.clipboardBackend();
    if (!backend) {
        throw Error(QStringLiteral("no clipboard to write to"));
    }
    watcher.suppressNext();
    if (!backend->writeText(text)) {
        throw Error(QStringLiteral("the clipboard refused the text"));
    }
}

} // namespace brindle
