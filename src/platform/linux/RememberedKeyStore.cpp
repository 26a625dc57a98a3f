/*
 * Routes each key read and write to one of two stores, and settles which one at first use. A read
 * takes the cached choice, then the marker file, then probes the stores; a write with no choice
 * yet runs a read first to get one. The choice holds for the life of the object, while the marker
 * is written only once a key is known to be in the chosen store.
 */
#include "platform/linux/RememberedKeyStore.h"

#include "core/Files.h"
#include "core/Log.h"

#include <QFile>

namespace brindle {

RememberedKeyStore::RememberedKeyStore(const QString& dataDir, std::unique_ptr<KeyStore> secretService,
                                       std::unique_ptr<FileKeyStore> file)
    : _markerPath(joinPath(dataDir, QString::fromLatin1(kMarkerName))),
      _secretService(std::move(secretService)), _file(std::move(file)) {}

QCoro::Task<KeyStoreRead> RememberedKeyStore::read(QString name) {
    if (!_chosen) {
        _chosen = _remembered();
        if (_chosen == Location::file) {
            _useFile(QStringLiteral("chosen on an earlier start"));
        }
    }
    if (!_chosen) {
        // An exception other than KeyStoreUnavailable leaves the choice unset, so the next call
        // probes again.
        auto choosing = _readAndChoose(name);
        co_return co_await choosing;
    }
    auto reading = _storeAt(*_chosen).read(name);
    co_return co_await reading;
}

QCoro::Task<void> RememberedKeyStore::write(QString name, QByteArray value) {
    if (!_chosen) {
        // The result is dropped; the read is run to set _chosen and to learn whether the Secret
        // Service holds nothing.
        auto choosing = read(name);
        co_await choosing;
    }
    // Carries the refusal out of the handler, because co_await is not allowed inside a catch
    // block.
    std::optional<QString> refused;
    try {
        auto writing = _storeAt(*_chosen).write(name, value);
        co_await writing;
    } catch (const KeyStoreError& e) {
        // A keyring that has nothing of ours yet but cannot take a key (no default collection,
        // and no one to answer the prompt that would make one): nothing is lost by using the file.
        if (!_secretServiceHoldsNothing) {
            throw;
        }
        refused = e.message();
    }
    if (refused) {
        _useFile(QStringLiteral("the Secret Service did not take the key: ") + *refused);
        auto writing = _file->write(name, value);
        co_await writing;
    }
    // Reached only after a store took the key, so a failed write leaves no marker behind.
    _remember(*_chosen);
}

QCoro::Task<KeyStoreRead> RememberedKeyStore::_readAndChoose(QString name) {
    // Checked before the Secret Service, so a key on disk without a marker is still found.
    if (_file->holds(name)) {
        _useFile(QStringLiteral("it already holds the key"));
        _remember(Location::file);
        auto reading = _file->read(name);
        co_return co_await reading;
    }
    try {
        auto reading = _secretService->read(name);
        KeyStoreRead result = co_await reading;
        _chosen = Location::secretService;
        if (result.state == KeyStoreRead::State::found) {
            _remember(Location::secretService);
        } else {
            // A locked result leaves this false, so a refused write then throws instead of moving
            // to the file.
            _secretServiceHoldsNothing = result.state == KeyStoreRead::State::missing;
        }
        co_return result;
    } catch (const KeyStoreUnavailable& e) {
        // No marker is written here: unless a key gets stored, the next start tries the Secret
        // Service again.
        _useFile(e.message());
    }
    auto reading = _file->read(name);
    co_return co_await reading;
}

void RememberedKeyStore::_useFile(const QString& reason) {
    _chosen = Location::file;
    logLine(
        QStringLiteral("key store: using the file fallback, readable by this user only (%1)").arg(reason));
}

std::optional<RememberedKeyStore::Location> RememberedKeyStore::_remembered() const {
    if (!QFile::exists(_markerPath)) {
        return std::nullopt;
    }
    const QByteArray marker = readWholeFile(_markerPath);
    // The comparison is exact, so even a trailing newline makes the marker unknown and the read
    // throws.
    if (marker == kSecretService) {
        return Location::secretService;
    }
    if (marker == kFile) {
        return Location::file;
    }
    throw KeyStoreError(QStringLiteral("unknown key location in %1").arg(_markerPath));
}

void RememberedKeyStore::_remember(Location location) {
    const QByteArray marker = location == Location::file ? kFile : kSecretService;
    if (!QFile::exists(_markerPath) || readWholeFile(_markerPath) != marker) {
        writeFileAtomically(_markerPath, marker);
    }
}

KeyStore& RememberedKeyStore::_storeAt(Location location) {
    return location == Location::file ? static_cast<KeyStore&>(*_file) : *_secretService;
}

} // namespace brindle
