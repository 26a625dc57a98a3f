#pragma once

#include "core/Clock.h"
#include "platform/ClipboardBackend.h"
#include "platform/ClipboardWatcher.h"

#include <QPointer>
#include <qcoro/qcorotask.h>

namespace brindle {

// How the program puts an image on the clipboard for other programs (the history panel's copy,
// the sync engine's writer of received images): on a later turn of the event loop, after the
// caller's current step. The caller tells the watcher to ignore the write (suppressNext) first.
// Fails with "invalid png" for bytes that do not decode and "SetClipboardData failed" when the
// clipboard refused the image or is gone.
QCoro::Task<> writeImageToClipboard(QPointer<ClipboardBackend> backend, Clock* clock, QByteArray png);

// Puts a text on the watched clipboard as the program's own write, which the watcher does not
// capture. Throws when there is no clipboard or it refused the text.
void writeOwnText(ClipboardWatcher& watcher, const QString& text);

} // namespace brindle
