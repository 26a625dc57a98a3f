/*
 * Derives one socket and lock name per data directory, so that programs using the same directory
 * meet at the same endpoint.
 */
#include "platform/CommandEndpointPaths.h"

#include "core/Files.h"
#include "core/Hashing.h"

#include <QDir>

namespace brindle {

CommandEndpointPaths CommandEndpointPaths::forDataDir(const QString& dataDir) {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR").trimmed();
    const QString folder = runtime.isEmpty() ? joinPath(dataDir, QStringLiteral("run"))
                                             : joinPath(runtime, QStringLiteral("brindle"));
    // The same folder reached by another path is the same program.
    const QString canonical = QDir(dataDir).canonicalPath();
    // canonicalPath() is empty for a missing directory, so the absolute path is hashed instead; 16
    // hex digits keep 64 bits of the hash.
    const QString name =
        sha256Hex((canonical.isEmpty() ? QDir(dataDir).absolutePath() : canonical).toUtf8()).left(16);
    return {folder, joinPath(folder, name + QStringLiteral(".sock")),
            joinPath(folder, name + QStringLiteral(".lock"))};
}

} // namespace brindle
