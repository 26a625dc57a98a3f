/*
 * Picks the data directory, the environment's choice before the platform's per-user folder, and
 * makes sure it exists before handing out its path.
 */
#include "platform/DataDir.h"

#include "core/EnvSwitches.h"
#include "core/Errors.h"
#include "core/Files.h"

#include <QDir>
#include <QStandardPaths>

namespace brindle {

QString appDataDir() {
    QString dir;
    if (const auto fromEnv = envDataDir()) {
        dir = *fromEnv;
    } else {
        // $XDG_DATA_HOME (usually ~/.local/share) on Linux.
        const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        if (base.isEmpty()) {
            throw IoError(QStringLiteral("no per-user application data folder"));
        }
        dir = joinPath(base, QStringLiteral("Brindle"));
    }
    // mkpath also succeeds when the directory already exists, so later starts pass.
    if (!QDir().mkpath(dir)) {
        throw IoError(QStringLiteral("cannot create data directory ") + dir);
    }
    return dir;
}

} // namespace brindle
