#pragma once

#include "core/Files.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace brindle {

// File work behind the phone installer hand-over, all of it streamed in blocks so that no
// installer is ever held whole in memory. Each call blocks; the engine runs them in the
// background.
namespace installerFiles {

// Bytes read, hashed or copied at a time; also the raw size of one chunk of an installer.
inline constexpr qint64 kBlockBytes = 65'536;

// The installer to hand out from the first of `folders` that holds one: "brindle.apk", else the
// first file (by name) whose name ends in ".apk" in any case. None when no folder holds one or
// none can be listed.
std::optional<QString> find(const QStringList& folders);

// Throws IoError when the file cannot be read.
FileDigest digestOf(const QString& path);

// Copies `from` to `to` + ".tmp", flushes it to disk and renames it over `to`, creating the
// folder of `to` when missing. Throws IoError with the reason.
void copyAtomically(const QString& from, const QString& to);

} // namespace installerFiles
} // namespace brindle
