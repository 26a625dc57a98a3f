/*
 * Locates an installer package, computes its digest and copies it to another path. find() asks
 * findIn() for one candidate per folder, while digestOf() and copyAtomically() open their source
 * through the same throwing helper. A fruitless search yields nullopt; a file that cannot be
 * opened or read raises IoError.
 */
#include "sync/InstallerFiles.h"

#include "core/Errors.h"
#include "core/Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace brindle::installerFiles {
namespace {

const QString kPreferredName = QStringLiteral("brindle.apk");

void openForReading(QFile& file) {
    if (!file.open(QIODevice::ReadOnly)) {
        throw IoError(QStringLiteral("cannot read %1: %2").arg(file.fileName(), file.errorString()));
    }
}

// The next block of an open file; empty at its end.
QByteArray readBlock(QFile& file) {
    QByteArray block = file.read(kBlockBytes);
    // An empty read means either the end or a failure; without this check a broken read would pass
    // for a complete copy.
    if (block.isEmpty() && file.error() != QFileDevice::NoError) {
        throw IoError(QStringLiteral("cannot read %1: %2").arg(file.fileName(), file.errorString()));
    }
    return block;
}

std::optional<QString> findIn(const QString& folder) {
    const QFileInfo preferred(joinPath(folder, kPreferredName));
    if (preferred.isFile()) {
        return preferred.filePath();
    }
    const QDir dir(folder);
    // Sorted by name, so the choice among several packages is repeatable; the suffix test ignores
    // case, so SETUP.APK matches too.
    for (const QFileInfo& entry : dir.entryInfoList(QDir::Files | QDir::Hidden, QDir::Name)) {
        if (entry.filePath().toLower().endsWith(QStringLiteral(".apk"))) {
            return QDir::toNativeSeparators(entry.filePath());
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> find(const QStringList& folders) {
    // Folder order outranks the preferred name: other.apk in the first folder wins over
    // brindle.apk in the second.
    for (const QString& folder : folders) {
        if (std::optional<QString> found = findIn(folder)) {
            return found;
        }
    }
    return std::nullopt;
}

FileDigest digestOf(const QString& path) {
    QFile file(path);
    openForReading(file);
    return digestOfRest(file);
}

void copyAtomically(const QString& from, const QString& to) {
    QFile source(from);
    // Opened before anything is created, so an unreadable source leaves no new folder or temporary
    // file behind.
    openForReading(source);
    if (!QDir().mkpath(QFileInfo(to).absolutePath())) {
        throw IoError(QStringLiteral("cannot create the folder of %1").arg(to));
    }
    // The blocks go to a sibling file, so an error during the copy leaves an existing target as it
    // was.
    const QString temporary = to + QStringLiteral(".tmp");
    QFile target(temporary);
    const auto failed = [&target] {
        return IoError(QStringLiteral("cannot write %1: %2").arg(target.fileName(), target.errorString()));
    };
    if (!target.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        throw failed();
    }
    for (QByteArray block = readBlock(source); !block.isEmpty(); block = readBlock(source)) {
        if (target.write(block) != block.size()) {
            throw failed();
        }
    }
    commitFile(target, to);
}

} // namespace brindle::installerFiles
