/*
 * Settles a device ID once and keeps it in a file: a non-blank stored ID is returned without
 * asking for the anchor, and otherwise one is made and written before it is returned, so later
 * calls read the same ID.
 */
#include "data/DeviceId.h"

#include "core/Files.h"
#include "core/Hashing.h"
#include "core/Ulid.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace brindle {

QString deriveDeviceId(const QString& anchor) {
    // Changing this prefix would give a machine that lost its file a different ID.
    const QByteArray digest = sha256((QStringLiteral("brindle.device.v1|") + anchor).toUtf8());
    return crockfordEncode(digest, 0, 26);
}

QString ensureIdFromFile(const QString& file, const std::function<std::optional<QString>()>& anchor,
                         std::int64_t nowMs) {
    if (QFile::exists(file)) {
        const QString stored = QString::fromUtf8(readWholeFile(file)).trimmed();
        if (!stored.isEmpty()) {
            return stored;
        }
    }
    std::optional<QString> anchorText;
    try {
        anchorText = anchor();
    } catch (const std::exception&) {
        anchorText.reset(); // a failing anchor counts as none
    }
    const QString trimmed = anchorText.value_or(QString()).trimmed();
    const QString id = trimmed.isEmpty() ? newUlid(nowMs) : deriveDeviceId(trimmed);

    QDir().mkpath(QFileInfo(file).absolutePath());
    writeFileAtomically(file, id.toUtf8());
    return id;
}

} // namespace brindle
