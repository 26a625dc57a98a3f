#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace brindle {

// The one place that knows how a content's source (a password manager) asks clipboard
// histories to leave it out: it offers this type, with a value that marks it as secret.
QByteArray secretMarkerType();
bool isSecretMarker(QByteArrayView value);

} // namespace brindle
