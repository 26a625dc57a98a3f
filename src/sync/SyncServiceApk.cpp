// The half of the sync engine that hands the phone app's installer over: serving ours to a peer
// that asks for it, and receiving one from a peer into the update folder, resumable and checked
// before it is offered.
#include "core/Background.h"
#include "core/Files.h"
#include "core/Log.h"
#include "data/BlobStore.h"
#include "protocol/BlobStartMessage.h"
#include "sync/InstallerFiles.h"
#include "sync/PeerInput.h"
#include "sync/SyncService_p.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace brindle {
namespace {

const QString kUpdateFile = QStringLiteral("brindle-update.apk");

// The name only tells transfers apart and never becomes a path; still, anything but a plain
// file name is refused, so that it can be logged as it is.
bool isApkRef(const QString& ref) {
    static const QRegularExpression form(QStringLiteral("\\A[\\w.-]+\\.apk\\z"));
    return ref.size() <= peerInput::kMaxKeyChars && !ref.contains(QStringLiteral("..")) &&
           form.match(ref).hasMatch();
}

// A peer's installer name as it may appear in a log line: short, one line, printable.
QString loggableApkRef(const QString& ref) {
    QString shown = ref.left(68);
    for (QChar& c : shown) {
        if (!c.isPrint()) {
            c = u'?';
        }
    }
    return shown;
}

} // namespace

QString SyncService::_updateDir() const {
    // Beside the image folder, in the data directory.
    return joinPath(QFileInfo(_content.blobs.directory()).absolutePath(), QStringLiteral("update"));
}

QString SyncService::_updatePartFile() const {
    return joinPath(_updateDir(), kUpdateFile + QStringLiteral(".part"));
}

QCoro::Task<std::optional<QString>> SyncService::_findLocalApk() const {
    const QStringList folders{_options.installerDir.isEmpty() ? QCoreApplication::applicationDirPath()
                                                              : _options.installerDir,
                              QFileInfo(_content.blobs.directory()).absolutePath()};
    auto finding = runInBackground([folders] { return installerFiles::find(folders); });
    co_return co_await finding;
}

QCoro::Task<> SyncService::_serveApk(ConnPtr conn, std::int64_t offset) {
    // Before anything else: a device that has not proven its key gets nothing, not even the
    // work of finding and hashing the file.
    if (!conn->session) {
        co_return;
    }
    QPointer<SyncService> self(this);
    std::optional<QString> failure;
    try {
        auto finding = _findLocalApk();
        const std::optional<QString> path = co_await finding;
        if (!self) {
            co_return;
        }
        if (!path) {
            logLine(QStringLiteral("apk request but no apk beside exe"));
            co_return;
        }
        // The digest covers the whole file, also when only its end is sent, so that the phone
        // can check what it pieces together.
        auto hashing = runInBackground([file = *path] { return installerFiles::digestOf(file); });
        const FileDigest digest = co_await hashing;
        if (!self) {
            co_return;
        }
        if (offset < 0 || offset > digest.length) {
            offset = 0;
        }
        logLine(
            QStringLiteral("serving apk %1 (%2 bytes) from %3").arg(*path).arg(digest.length).arg(offset));
        const auto file = std::make_shared<QFile>(*path);
        if (!file->open(QIODevice::ReadOnly) || !file->seek(offset)) {
            throw IoError(QStringLiteral("cannot read %1: %2").arg(*path, file->errorString()));
        }
        const QString ref = QStringLiteral("brindle-") + digest.sha.left(12) + QStringLiteral(".apk");
        const auto start = std::make_shared<BlobStartMessage>(ref, digest.sha, digest.length - offset,
                                                              BlobStartMessage::kApk, offset);
        auto sending = _sendTransfer(conn, start, [file] {
            QByteArray block = file->read(installerFiles::kBlockBytes);
            if (block.isEmpty() && file->error() != QFileDevice::NoError) {
                throw IoError(
                    QStringLiteral("cannot read %1: %2").arg(file->fileName(), file->errorString()));
            }
            if (block.isEmpty()) {
                file->close();
            }
            return block;
        });
        co_await sending;
    } catch (const std::exception& e) {
        failure = textForm(e);
    }
    if (self && failure) {
        logLine(QStringLiteral("serve apk failed: ") + *failure);
    }
}

void SyncService::_onApkStart(const ConnPtr& conn, const BlobStartMessage& message) {
    // The installer as a whole, not only this transfer, stays within what a blob may be, so
    // that resumed transfers cannot grow the part file without end.
    if (!isApkRef(message.ref) || message.size < 0 || message.size > BlobStore::kMaxBytes ||
        message.offset < 0 || message.offset > BlobStore::kMaxBytes - message.size) {
        logLine(QStringLiteral("apk rejected: bad start ") + loggableApkRef(message.ref));
        return;
    }
    const QString key = _incomingKey(*conn, message.ref);
    _checkIncomingRoom(*conn, key);
    // A new start for the same installer replaces the unfinished transfer, which lets go of
    // the part file first.
    _incoming.erase(key);
    auto file = std::make_unique<QFile>(_updatePartFile());
    // Unbuffered: every chunk is on disk before the next message, so an interruption loses
    // nothing that was received.
    const QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Unbuffered |
                                     (message.offset > 0 ? QIODevice::Append : QIODevice::Truncate);
    if (!QDir().mkpath(_updateDir())) {
        logLine(QStringLiteral("apk part open failed: cannot create ") + _updateDir());
        return;
    }
    if (!file->open(mode)) {
        logLine(QStringLiteral("apk part open failed: ") + file->errorString());
        return;
    }
    _incoming.insert_or_assign(key, IncomingBlob(message.sha, message.size, std::move(file), message.offset));
    _apkProgress = message.size == 0 ? 1.0 : 0.0;
    _notify();
}

void SyncService::_onApkChunk(const IncomingBlob& transfer) {
    const std::int64_t held = transfer.apkOffset.value_or(0);
    const std::int64_t whole = transfer.size + held;
    const double share = whole == 0 ? 1.0 : double(held + transfer.received) / double(whole);
    // Listeners hear of steps of about two percent, not of every chunk.
    if (share - _apkProgress.value_or(0.0) >= 0.02 || share >= 1.0) {
        _apkProgress = share;
        _notify();
    }
}

QCoro::Task<> SyncService::_onApkEnd(QString ref, IncomingBlob transfer) {
    transfer.file.reset();
    QPointer<SyncService> self(this);
    const QString part = _updatePartFile();
    std::optional<FileDigest> digest;
    std::optional<QString> readFailure;
    try {
        auto hashing = runInBackground([part] { return installerFiles::digestOf(part); });
        digest = co_await hashing;
    } catch (const std::exception& e) {
        readFailure = textForm(e);
    }
    if (!self) {
        co_return;
    }
    if (readFailure) {
        logLine(QStringLiteral("apk part read failed: ") + *readFailure);
        _apkProgress.reset();
        _notify();
        co_return;
    }
    if (digest->length != transfer.apkOffset.value_or(0) + transfer.size || digest->sha != transfer.sha) {
        // Whatever was wrong, the next request starts from the beginning.
        logLine(QStringLiteral("apk rejected: sha mismatch ") + ref);
        QFile::remove(part);
        _apkProgress.reset();
        _notify();
        co_return;
    }
    const QString target = joinPath(_updateDir(), kUpdateFile);
    std::optional<QString> saveFailure;
    try {
        auto saving = runInBackground([part, target] { installerFiles::copyAtomically(part, target); });
        co_await saving;
    } catch (const std::exception& e) {
        saveFailure = textForm(e);
    }
    if (!self) {
        co_return;
    }
    _apkProgress.reset();
    if (saveFailure) {
        _notify();
        throw IoError(*saveFailure);
    }
    _apkUpdatePath = target;
    logLine(QStringLiteral("apk update ready: %1 (%2 bytes)").arg(target).arg(digest->length));
    _notify();
}

} // namespace brindle
