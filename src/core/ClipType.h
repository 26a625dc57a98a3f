#pragma once

#include <QString>

namespace brindle {

enum class ClipType { text, image };

QString clipTypeName(ClipType type);
// Throws FormatError("unknown clip type: <name>") for anything but "text" and "image".
ClipType clipTypeFromName(const QString& name);

} // namespace brindle
