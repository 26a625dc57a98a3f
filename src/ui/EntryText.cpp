/*
 * Images are handled before the preview is read: one of 2048 bytes gives "[Image 2048 bytes]".
 */
#include "ui/EntryText.h"

namespace brindle {

QString entryMainText(const ClipEntry& entry) {
    if (entry.type == ClipType::image) {
        return QStringLiteral("[Image %1 bytes]").arg(entry.byteSize);
    }
    const QString preview = entry.preview();
    return preview.isEmpty() ? QStringLiteral("(empty)") : preview;
}

} // namespace brindle
