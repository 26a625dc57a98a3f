#include "platform/SecretMarker.h"

namespace brindle {

QByteArray secretMarkerType() {
    // Set to "secret" by password managers on X11 and Wayland desktops.
    return QByteArrayLiteral("x-kde-passwordManagerHint");
}

bool isSecretMarker(QByteArrayView value) {
    return value == "secret";
}

} // namespace brindle
