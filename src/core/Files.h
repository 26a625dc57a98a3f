#pragma once

#include <QByteArray>
#include <QString>

class QFile;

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

// The length and lower-case hex SHA-256 of what a file holds.
struct FileDigest {
    qint64 length = 0;
    QString sha;
};
// The digest of `file`, open for reading, from where it stands to its end. It is read a block at
// a time into one buffer, so that no file is ever held whole and no fresh memory is touched for
// each block. Throws IoError when it cannot be read.
FileDigest digestOfRest(QFile& file);

// Flushes `file`, open for writing, to disk, closes it and renames it over `path`, so readers
// see the old content or the new, never a mix. Throws IoError with the reason.
void commitFile(QFile& file, const QString& path);

} // namespace brindle
