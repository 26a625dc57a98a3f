/*
 * Creates the Windows clipboard watcher: a polling watcher that owns its Win32 backend and uses
 * the caller's clock.
 */
#include "platform/ClipboardWatcher.h"
#include "platform/PollingClipboardWatcher.h"
#include "platform/win32/qt/WindowsClipboardBackend.h"

namespace brindle {

std::unique_ptr<ClipboardWatcher> createPlatformWatcher(Clock& clock) {
    return std::make_unique<PollingClipboardWatcher>(std::make_unique<WindowsClipboardBackend>(), clock);
}

} // namespace brindle
