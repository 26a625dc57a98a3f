#include "platform/SecretMarker.h"

#include <QMimeData>

namespace brindle {

namespace {
// Set to "secret" by password managers on X11 and Wayland desktops.
const QString passwordManagerHint = QStringLiteral("x-kde-passwordManagerHint");
} // namespace

bool isSecretMarked(const QMimeData& mime) {
    // Ask for the data only when it is offered: on X11 every fetch is a round trip to the owner.
    return mime.hasFormat(passwordManagerHint) && mime.data(passwordManagerHint) == "secret";
}

} // namespace brindle
