/*
 * Keeps image files in one folder, with whole-file reads and saves done in the background while
 * holds and deletions stay on the loop. Saving, whether at once or through a Writer, takes a hold
 * on the name, fills a temporary file and then renames it. discard() consults the same hold
 * counts: it skips held names and remembers held blobs, which the last release() then reports. The
 * counts have no lock, so holds, releases and discards must run on one thread.
 */
#include "data/BlobStore.h"

#include "core/Background.h"
#include "core/Errors.h"
#include "core/Files.h"
#include "core/Hashing.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace brindle {
namespace {

constexpr qsizetype kRefLength = 64 + 4; // "<sha256>.png"

// The temporary file of one save: the blob's name, a random part and ".tmp" (older builds
// left out the random part).
bool isTemporaryOf(const QString& name, const QString& ref) {
    // After the ref, ".0a1b2c.tmp" and ".tmp" match; ".bak" does not, nor does an empty rest, so a
    // blob is not taken for its own temporary. Only the length of ref is used, so the caller must
    // pass the start of this very name.
    static const QRegularExpression pattern(QStringLiteral("\\A(\\.[0-9a-f]+)?\\.tmp\\z"));
    return pattern.match(QStringView(name).mid(ref.size())).hasMatch();
}

} // namespace

BlobStore::Hold::Hold(BlobStore* store, QString ref) : _store(store), _ref(std::move(ref)) {
    ++_store->_holds[_ref];
}

BlobStore::Hold::Hold(Hold&& other) noexcept : _store(std::move(other._store)), _ref(std::move(other._ref)) {
    other._store.clear();
}

BlobStore::Hold& BlobStore::Hold::operator=(Hold&& other) noexcept {
    if (this != &other) {
        release();
        _store = std::move(other._store);
        _ref = std::move(other._ref);
        other._store.clear();
    }
    return *this;
}

BlobStore::Hold::~Hold() {
    release();
}

void BlobStore::Hold::release() {
    if (!_store) {
        return;
    }
    // The pointer is cleared first so that a second release() does nothing, and the count is
    // erased before the signal so that a listener finds the name free. With two holds, the first
    // release takes the count from 2 to 1 and returns; the second reaches 0 and reports the blob
    // if a discard was turned away meanwhile.
    BlobStore* store = _store;
    _store.clear();
    const auto it = store->_holds.find(_ref);
    if (--*it > 0) {
        return;
    }
    store->_holds.erase(it);
    if (store->_discardedWhileHeld.remove(_ref)) {
        emit store->releasedAfterDiscard(_ref);
    }
}

BlobStore::BlobStore(QString directory, QObject* parent)
    : QObject(parent), _directory(std::move(directory)) {}

bool BlobStore::isValidRef(const QString& ref) {
    // Anchored at both ends and limited to lower-case hex, so a name that passes has no path
    // separator and can be joined to the folder as it is.
    static const QRegularExpression pattern(QStringLiteral("\\A[0-9a-f]{64}\\.png\\z"));
    return pattern.match(ref).hasMatch();
}

QString BlobStore::fileOf(const QString& ref) const {
    return joinPath(_directory, ref);
}

QCoro::Task<bool> BlobStore::exists(QString ref) const {
    if (!isValidRef(ref)) {
        co_return false;
    }
    const QString path = fileOf(ref);
    auto found = runInBackground([path] { return QFile::exists(path); });
    co_return co_await found;
}

QCoro::Task<std::optional<QByteArray>> BlobStore::read(QString ref) const {
    if (!isValidRef(ref)) {
        co_return std::nullopt;
    }
    const QString path = fileOf(ref);
    auto bytes = runInBackground([path]() -> std::optional<QByteArray> {
        if (!QFile::exists(path)) {
            return std::nullopt;
        }
        return readWholeFile(path);
    });
    co_return co_await bytes;
}

QCoro::Task<> BlobStore::save(QString ref, QByteArray bytes) {
    if (!isValidRef(ref)) {
        throw ArgumentError(QStringLiteral("invalid blob ref: ") + ref);
    }
    if (bytes.size() > kMaxBytes) {
        throw ArgumentError(QStringLiteral("blob too large: ") + QString::number(bytes.size()));
    }
    // Lives in the coroutine frame until the background write is over, so a discard in between
    // leaves both the blob and its temporary alone.
    const Hold saving = hold(ref);
    const QString directory = _directory;
    const QString path = fileOf(ref);
    const QString temporary = _temporaryOf(ref);
    auto written = runInBackground([directory, path, temporary, bytes] {
        if (!QDir().mkpath(directory)) {
            throw IoError(QStringLiteral("cannot create ") + directory);
        }
        writeFileAtomically(path, bytes, temporary);
    });
    co_await written;
}

QString BlobStore::_temporaryOf(const QString& ref) const {
    // Six random bytes give twelve hex digits, a form isTemporaryOf() must go on recognising, or
    // discard() would pass over leftovers.
    return fileOf(ref) + u'.' + QString::fromLatin1(secureRandomBytes(6).toHex()) + QStringLiteral(".tmp");
}

QCoro::Task<std::optional<BlobStore::OpenBlob>> BlobStore::open(QString ref) const {
    if (!isValidRef(ref)) {
        co_return std::nullopt;
    }
    const auto file = std::make_shared<QFile>(fileOf(ref));
    auto hashing = runInBackground([file]() -> std::optional<OpenBlob> {
        if (!file->exists()) {
            return std::nullopt;
        }
        if (!file->open(QIODevice::ReadOnly)) {
            throw IoError(QStringLiteral("cannot read %1: %2").arg(file->fileName(), file->errorString()));
        }
        const FileDigest digest = digestOfRest(*file);
        // Hashing has read to the end; without the rewind the receiver would get no bytes.
        if (!file->seek(0)) {
            throw IoError(QStringLiteral("cannot read %1: %2").arg(file->fileName(), file->errorString()));
        }
        return OpenBlob{file, digest.length, digest.sha};
    });
    co_return co_await hashing;
}

BlobStore::Writer BlobStore::write(const QString& ref) {
    if (!isValidRef(ref)) {
        throw ArgumentError(QStringLiteral("invalid blob ref: ") + ref);
    }
    Hold writing = hold(ref);
    if (!QDir().mkpath(_directory)) {
        throw IoError(QStringLiteral("cannot create ") + _directory);
    }
    auto file = std::make_shared<QFile>(_temporaryOf(ref));
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        throw IoError(QStringLiteral("cannot write %1: %2").arg(file->fileName(), file->errorString()));
    }
    return Writer(std::move(writing), std::move(file), fileOf(ref));
}

BlobStore::Writer::Writer(Hold hold, std::shared_ptr<QFile> file, QString path)
    : _hold(std::move(hold)), _file(std::move(file)), _path(std::move(path)) {}

BlobStore::Writer& BlobStore::Writer::operator=(Writer&& other) noexcept {
    if (this != &other) {
        // This writer's own temporary goes before its file pointer is overwritten, and while its
        // old hold still stands.
        _drop();
        _hold = std::move(other._hold);
        _file = std::move(other._file);
        _path = std::move(other._path);
        _digest = std::move(other._digest);
        _written = other._written;
    }
    return *this;
}

BlobStore::Writer::~Writer() {
    _drop();
}

void BlobStore::Writer::_drop() {
    if (_file) {
        _file->close();
        QFile::remove(_file->fileName());
        _file.reset();
    }
}

void BlobStore::Writer::append(QByteArrayView bytes) {
    // Tested before writing, so a piece that would cross the limit is refused whole: with
    // 52,428,000 bytes written, 800 more reach the limit of 52,428,800 and pass, while 801 throw.
    if (_written + bytes.size() > kMaxBytes) {
        throw ArgumentError(QStringLiteral("blob too large: ") + QString::number(_written + bytes.size()));
    }
    if (_file->write(bytes.data(), bytes.size()) != bytes.size()) {
        throw IoError(QStringLiteral("cannot write %1: %2").arg(_file->fileName(), _file->errorString()));
    }
    _digest.add(bytes);
    _written += bytes.size();
}

QString BlobStore::Writer::digest() {
    return _digest.finishHex();
}

QCoro::Task<> BlobStore::Writer::commit() {
    // Taking the file out of the writer leaves _drop() nothing to delete, so from here on the
    // background job must remove the temporary itself when the commit fails.
    const std::shared_ptr<QFile> file = std::exchange(_file, {});
    const QString path = _path;
    auto committing = runInBackground([file, path] {
        try {
            commitFile(*file, path);
        } catch (const IoError&) {
            file->close();
            QFile::remove(file->fileName());
            throw;
        }
    });
    co_await committing;
}

BlobStore::Hold BlobStore::hold(const QString& ref) {
    return Hold(this, ref);
}

void BlobStore::discard(const QStringList& names) {
    for (const QString& name : names) {
        // A blob name is 68 characters long and is its own ref; a temporary is longer and starts
        // with the ref it belongs to. A shorter or foreign name fails the checks below, which is
        // why sweep() may pass whatever else it lists.
        const QString ref = name.left(kRefLength);
        const bool blob = name.size() == kRefLength;
        if (!isValidRef(ref) || !(blob || isTemporaryOf(name, ref))) {
            continue;
        }
        if (_holds.contains(ref)) {
            if (blob) {
                _discardedWhileHeld.insert(ref);
            }
            continue;
        }
        // One unlink, on the loop: no save of this name can start between the check and it.
        QFile::remove(fileOf(name));
    }
}

QCoro::Task<QStringList> BlobStore::fileNames() const {
    const QString directory = _directory;
    auto listed =
        runInBackground([directory] { return QDir(directory).entryList(QDir::Files | QDir::Hidden); });
    co_return co_await listed;
}

} // namespace brindle
