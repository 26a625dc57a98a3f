#pragma once

class QMimeData;

namespace brindle {

// Whether the content's source (a password manager) asks clipboard histories to leave it out.
// The one place that knows the platforms' markers.
bool isSecretMarked(const QMimeData& mime);

} // namespace brindle
