#pragma once

#include <QByteArray>
#include <QString>

namespace brindle {

// Joins a folder and an entry name with the platform's separator.
QString joinPath(const QString& folder, const QString& name);

// The system's message for an errno value, such as "No space left on device".
QString systemErrorText(int errnum);

// Writes `bytes` to `temporaryPath`, flushes them to disk, then renames that file over
// `path`, so readers see the old content or the new, never a mix. Throws IoError with the
// system's reason.
void writeFileAtomically(const QString& path, const QByteArray& bytes, const QString& temporaryPath);
inline void writeFileAtomically(const QString& path, const QByteArray& bytes) {
    writeFileAtomically(path, bytes, path + QStringLiteral(".tmp"));
}

// The same for a secret: the file is readable and writable by its owner only from the moment
// it exists.
void writeOwnerOnlyFileAtomically(const QString& path, const QByteArray& bytes);

// The whole content of a file; throws IoError when it cannot be read.
QByteArray readWholeFile(const QString& path);

} // namespace brindle
