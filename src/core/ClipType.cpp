/*
 * Maps clip types to their stored names and back; matching is exact, so "Text" or "text " throws
 * instead of falling back to a default.
 */
#include "core/ClipType.h"

#include "core/Errors.h"

namespace brindle {

QString clipTypeName(ClipType type) {
    return type == ClipType::text ? QStringLiteral("text") : QStringLiteral("image");
}

ClipType clipTypeFromName(const QString& name) {
    if (name == u"text") {
        return ClipType::text;
    }
    if (name == u"image") {
        return ClipType::image;
    }
    throw FormatError(QStringLiteral("unknown clip type: ") + name);
}

} // namespace brindle
