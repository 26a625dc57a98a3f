/*
 * Joins the polling watcher to the Qt clipboard backend on one clock. The QGuiApplication must
 * already exist, since it supplies the clipboard.
 */
#include "platform/ClipboardWatcher.h"
#include "platform/PollingClipboardWatcher.h"
#include "platform/linux/QtClipboardBackend.h"

#include <QGuiApplication>

namespace brindle {

std::unique_ptr<ClipboardWatcher> createPlatformWatcher(Clock& clock) {
    return std::make_unique<PollingClipboardWatcher>(
        std::make_unique<QtClipboardBackend>(QGuiApplication::clipboard(), clock), clock);
}

} // namespace brindle
