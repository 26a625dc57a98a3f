/*
 * Passes local paths and addresses to Qt's desktop services, a path first becoming a file URL.
 */
#include "platform/ShellOpen.h"

#include <QDesktopServices>

namespace brindle {

bool openWithDefaultHandler(const QString& path) {
    return openUrlWithDefaultHandler(QUrl::fromLocalFile(path));
}

bool openUrlWithDefaultHandler(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}

} // namespace brindle
