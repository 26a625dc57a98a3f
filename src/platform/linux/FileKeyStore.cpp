/*
 * Keeps each secret in a file of its own, named after it, in one folder. Neither coroutine awaits
 * anything, so the file work is done on the calling thread; an IoError leaves as a KeyStoreError.
 */
#include "platform/linux/FileKeyStore.h"

#include "core/Files.h"

#include <QDir>
#include <QFile>

namespace brindle {

namespace {
// Execute permission on a folder is the right to enter it; without it the owner could not open the
// files inside.
constexpr auto kOwnerOnlyFolder = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
} // namespace

QCoro::Task<KeyStoreRead> FileKeyStore::read(QString name) {
    // An absent secret is an answer, not an error.
    if (!holds(name)) {
        co_return KeyStoreRead::missing();
    }
    try {
        co_return KeyStoreRead::found(readWholeFile(_path(name)));
    } catch (const IoError& e) {
        throw KeyStoreError(e.message());
    }
}

QCoro::Task<void> FileKeyStore::write(QString name, QByteArray value) {
    // Made, or narrowed, before the secret goes in.
    if (!QDir().mkpath(_folder) || !QFile::setPermissions(_folder, kOwnerOnlyFolder)) {
        throw KeyStoreError(QStringLiteral("cannot make the folder %1 private").arg(_folder));
    }
    try {
        writeOwnerOnlyFileAtomically(_path(name), value);
    } catch (const IoError& e) {
        throw KeyStoreError(e.message());
    }
    co_return;
}

bool FileKeyStore::holds(const QString& name) const {
    return QFile::exists(_path(name));
}

QString FileKeyStore::_path(const QString& name) const {
    return joinPath(_folder, name);
}

} // namespace brindle
