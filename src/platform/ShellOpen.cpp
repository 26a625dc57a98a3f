#include "platform/ShellOpen.h"

#include <QDesktopServices>
#include <QUrl>

namespace brindle {

bool openWithDefaultHandler(const QString& path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

} // namespace brindle
