#include "platform/MachineAnchor.h"

#include "core/Hashing.h"

#include <QFile>

namespace brindle {

std::optional<QString> machineAnchorFromFiles(const QStringList& candidates) {
    for (const QString& path : candidates) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QByteArray id = file.readAll().trimmed();
        if (!id.isEmpty()) {
            // Hashed, so the raw machine identity never leaves this function.
            return sha256Hex(id).left(16).toUpper();
        }
    }
    return std::nullopt;
}

} // namespace brindle
