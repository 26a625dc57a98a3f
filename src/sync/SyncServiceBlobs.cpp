// The half of the sync engine that moves image files: sending ours behind their entries,
// receiving and checking a peer's, and asking again for those that are missing or damaged.
#include "core/Background.h"
#include "core/Hashing.h"
#include "core/Log.h"
#include "data/BlobStore.h"
#include "data/ClipRepository.h"
#include "platform/ClipboardWatcher.h"
#include "platform/ClipboardWrites.h"
#include "protocol/BlobChunkMessage.h"
#include "protocol/BlobEndMessage.h"
#include "protocol/BlobStartMessage.h"
#include "protocol/ConditionWait.h"
#include "protocol/SyncRequestMessage.h"
#include "sync/PeerInput.h"
#include "sync/SyncService_p.h"

namespace brindle {
namespace {

// Raw bytes per chunk: 64 KiB of Base64 text.
constexpr qsizetype kChunkBytes = 49'152;
// Bytes a link may hold unsent before the next chunk waits: a few chunks, enough to keep a fast
// link busy.
constexpr qint64 kMaxUnsentBytes = 1024 * 1024;

// A peer's blob name as it may appear in a log line: the valid form is 68 characters.
QString loggable(const QString& ref) {
    // A name that failed the check may have any length, so the cut bounds what reaches the log or
    // an error text.
    return ref.left(68);
}

} // namespace

// Both `_incoming` and `_blobSends` use this key. The '#' closes the connection's part, so a
// search for all transfers of a connection "c1" by the prefix "c1#" does not also hit those of
// "c12".
QString SyncService::_incomingKey(const Conn& conn, const QString& ref) {
    return conn.key + QLatin1Char('#') + ref;
}

// Sends an image at most once at a time per link. The first caller registers a Completion under
// the key and does the work; callers that come meanwhile wait for it. An entry without an image
// gives no ref and ends at once.
QCoro::Task<> SyncService::_sendBlob(ConnPtr conn, std::optional<QString> ref) {
    if (!ref) {
        co_return;
    }
    const QString key = _incomingKey(*conn, *ref);
    if (const auto running = _blobSends.find(key); running != _blobSends.end()) {
        // The same image is on its way on this link already: wait for it instead of repeating it.
        const std::shared_ptr<Completion> other = running->second;
        // The waiter learns only that the send has ended. An error goes to the caller that ran the
        // send.
        auto waiting = other->finished();
        co_await waiting;
        co_return;
    }
    // Becomes null when the service is destroyed while this coroutine is suspended, so it is
    // checked before members are touched again.
    QPointer<SyncService> self(this);
    const auto mine = std::make_shared<Completion>();
    _blobSends[key] = mine;
    std::exception_ptr failure;
    try {
        auto sending = _doSendBlob(conn, *ref);
        co_await sending;
    } catch (...) {
        // Held back so that the cleanup below runs on failure too, and rethrown at the end.
        failure = std::current_exception();
    }
    if (self) {
        // `_dropBlobState` may have removed this entry during the send, and a newer send may have
        // taken the key. Only our own Completion is erased.
        if (const auto it = _blobSends.find(key); it != _blobSends.end() && it->second == mine) {
            _blobSends.erase(it);
        }
    }
    // Runs also after a failure or when the service is gone, or the waiters would hang. The map
    // entry is erased first, so a waiter that sends again does not find a finished send.
    mine->finish();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

QCoro::Task<> SyncService::_doSendBlob(ConnPtr conn, QString ref) {
    QPointer<SyncService> self(this);
    // The digest is taken from the file, not from its name, so that a damaged file is caught by
    // the receiver; the file is read in pieces, never held whole.
    auto opening = _content.blobs.open(ref);
    std::optional<BlobStore::OpenBlob> blob = co_await opening;
    if (!self) {
        co_return;
    }
    if (!blob) {
        // A missing file is no error: the caller goes on as if the image had been sent.
        logLine(QStringLiteral("blob send skipped (local file missing): ") + ref);
        co_return;
    }
    auto sending = _sendFileBlob(conn, ref, std::move(*blob));
    co_await sending;
}

QCoro::Task<> SyncService::_sendFileBlob(ConnPtr conn, QString ref, BlobStore::OpenBlob blob) {
    if (!conn->session) {
        co_return;
    }
    const auto start = std::make_shared<BlobStartMessage>(ref, blob.sha, blob.size);
    // Exactly the bytes that were hashed: the file is not read past them.
    auto sending = _sendTransfer(conn, start, [file = blob.file, left = blob.size]() mutable {
        // `left` counts down to the announced size: 100,000 bytes give blocks of 49,152, 49,152
        // and 1,696, then a read of 0 bytes whose empty block ends the transfer.
        QByteArray block = file->read(std::min<qint64>(left, kChunkBytes));
        // An empty block with bytes still owed means a failed read or a file that became shorter.
        // Without the throw, `_sendTransfer` would take it for the regular end.
        if (block.isEmpty() && left > 0) {
            throw IoError(QStringLiteral("cannot read %1: %2").arg(file->fileName(), file->errorString()));
        }
        left -= block.size();
        return block;
    });
    co_await sending;
}

QCoro::Task<> SyncService::_sendTransfer(ConnPtr conn, std::shared_ptr<BlobStartMessage> start,
                                         std::function<QByteArray()> nextBlock) {
    QPointer<SyncService> self(this);
    // Copied first, because the next line moves `start` away.
    const QString ref = start->ref;
    auto starting = conn->session->send(std::move(start));
    co_await starting;
    // Rises by one per chunk, as `_onBlobChunk` demands on the receiving side.
    std::int64_t seq = 0;
    // The next block is read only after the previous one was handed to the session, so one block
    // at a time is held here. If `nextBlock` throws, no end message goes out.
    for (QByteArray block = nextBlock(); !block.isEmpty(); block = nextBlock()) {
        auto keepingUp = _peerKeepsUp(conn);
        co_await keepingUp;
        auto sending = conn->session->send(std::make_shared<BlobChunkMessage>(ref, seq++, std::move(block)));
        co_await sending;
        // Lets the interface, heartbeats and other links run between the chunks of a large blob.
        co_await nextTurn();
        if (!self) {
            co_return;
        }
    }
    auto ending = conn->session->send(std::make_shared<BlobEndMessage>(ref));
    co_await ending;
}

QCoro::Task<> SyncService::_peerKeepsUp(ConnPtr conn) {
    // Sends only queue their frames, so without this a peer that reads slower than the file is
    // read would have the whole blob queued here.
    const QPointer<QWebSocket> socket = conn->bridge ? conn->bridge->socket() : nullptr;
    auto draining = ConditionWait(
        socket.data(), &QWebSocket::bytesWritten,
        [socket] {
            // A vanished or closed socket ends the wait as well, since its queue would never
            // drain.
            return !socket || socket->state() != QAbstractSocket::ConnectedState ||
                   socket->bytesToWrite() <= kMaxUnsentBytes;
        },
        _clock, _options.silenceLimit);
    const bool keptUp = co_await draining;
    // The queue stayed above the limit for the whole `silenceLimit`, 30 seconds by default. The
    // throw abandons the transfer.
    if (!keptUp) {
        throw Error(QStringLiteral("peer stopped reading"));
    }
}

void SyncService::_onBlobStart(const ConnPtr& conn, const BlobStartMessage& message) {
    if (message.kind == BlobStartMessage::kApk) {
        _onApkStart(conn, message);
        return;
    }
    // Checked before the name is logged in full or given to the store. An empty image is refused
    // here too.
    if (!BlobStore::isValidRef(message.ref) || message.size < 1 || message.size > BlobStore::kMaxBytes) {
        throw PeerBoundError(QStringLiteral("blob rejected: bad start ") + loggable(message.ref));
    }
    const QString key = _incomingKey(*conn, message.ref);
    // An image's name begins with its digest, while the sender announces the digest of its actual
    // file. A difference shows a damaged file before any chunk is accepted; the chunks that still
    // follow find no transfer and are ignored.
    if (message.ref.left(64) != message.sha) {
        logLine(QStringLiteral("blob rejected: bad start ") + message.ref);
        _incoming.erase(key);
        _repairBlob(conn, message.ref);
        return;
    }
    _checkIncomingRoom(*conn, key);
    // A new start for the same image replaces the unfinished transfer.
    _incoming.erase(key);
    // `emplace` would leave an existing entry in place, so the erase above has to come first.
    _incoming.emplace(key, IncomingBlob(message.sha, message.size, _content.blobs.write(message.ref)));
}

void SyncService::_checkIncomingRoom(const Conn& conn, const QString& key) const {
    const QString prefix = conn.key + QLatin1Char('#');
    const auto others = std::count_if(_incoming.begin(), _incoming.end(), [&](const auto& transfer) {
        // A restart of the same transfer does not count against itself. With a limit of 4, a new
        // key is accepted beside three others and refused beside four. Installers share the map
        // and count too.
        return transfer.first.startsWith(prefix) && transfer.first != key;
    });
    if (others >= _options.maxIncomingBlobs) {
        throw PeerBoundError(QStringLiteral("more than %1 images at once").arg(_options.maxIncomingBlobs));
    }
}

void SyncService::_onBlobChunk(const ConnPtr& conn, const BlobChunkMessage& message) {
    const auto it = _incoming.find(_incomingKey(*conn, message.ref));
    // Not an error: the remaining chunks of a refused or dropped transfer still arrive.
    if (it == _incoming.end()) {
        return;
    }
    IncomingBlob& transfer = it->second;
    if (message.seq != transfer.nextSeq) {
        logLine(QStringLiteral("blob seq mismatch %1: got %2, want %3")
                    .arg(message.ref)
                    .arg(message.seq)
                    .arg(transfer.nextSeq));
        // `transfer` refers into this entry and is gone after the erase, so the log line has to
        // come before it.
        _incoming.erase(it);
        _repairBlob(conn, message.ref);
        return;
    }
    // Checked before anything is written. With 98,304 of 100,000 bytes received, a chunk of 1,696
    // still fits and one of 1,697 ends the transfer.
    if (transfer.received + message.bytes.size() > transfer.size) {
        logLine(QStringLiteral("blob rejected: more than announced ") + message.ref);
        _incoming.erase(it);
        _repairBlob(conn, message.ref);
        return;
    }
    try {
        transfer.add(message.bytes);
    } catch (const IoError&) {
        // The failure is in writing on this device, so the peer is not asked again; the caller
        // gets the error.
        _incoming.erase(it);
        throw;
    }
    ++transfer.nextSeq;
    if (transfer.kind == BlobStartMessage::kApk) {
        _onApkChunk(transfer);
    }
}

QCoro::Task<> SyncService::_onBlobEnd(ConnPtr conn, QString ref) {
    // Taken out of the map before the first suspension, so that a new start or `_dropBlobState`
    // cannot destroy the transfer while it is being saved.
    auto node = _incoming.extract(_incomingKey(*conn, ref));
    if (node.empty()) {
        co_return;
    }
    if (node.mapped().kind == BlobStartMessage::kApk) {
        auto finishing = _onApkEnd(ref, std::move(node.mapped()));
        co_await finishing;
        co_return;
    }
    BlobStore::Writer& image = *node.mapped().image;
    // The digest covers what really arrived, so a transfer that ended too early fails here as well
    // and is not committed.
    if (image.digest() != node.mapped().sha) {
        logLine(QStringLiteral("blob rejected: sha mismatch ") + ref);
        _repairBlob(conn, ref);
        co_return;
    }
    QPointer<SyncService> self(this);
    auto saving = image.commit();
    co_await saving;
    if (!self) {
        co_return;
    }
    if (_content.onBlobSaved) {
        _content.onBlobSaved(ref);
    }
    auto finding = _content.repository.newestByBlobRef(ref);
    const std::optional<ClipEntry> entry = co_await finding;
    if (!self) {
        co_return;
    }
    // An older image is saved but leaves the clipboard alone, so catching up on history does not
    // replace what the user has copied since.
    if (entry && !entry->deleted && _isRecent(*entry)) {
        try {
            auto reading = _content.blobs.read(ref);
            std::optional<QByteArray> png = co_await reading;
            if (!self) {
                co_return;
            }
            if (!png) {
                throw IoError(QStringLiteral("the image's file is gone"));
            }
            auto writing = _writeClipboardImage(std::move(*png));
            co_await writing;
        } catch (const std::exception& e) {
            // The image is already stored, so a clipboard failure is only logged and the listeners
            // are still notified.
            if (self) {
                logLine(QStringLiteral("image clipboard write failed: ") + textForm(e));
            }
        }
        if (!self) {
            co_return;
        }
    }
    _notify();
}

QCoro::Task<> SyncService::_writeClipboardImage(QByteArray png) {
    const QPointer<ClipboardBackend> backend = _content.watcher.clipboardBackend();
    if (!backend) {
        throw Error(QStringLiteral("no clipboard to write to"));
    }
    // Set before the write, so that the watcher does not take our own image for a new capture, and
    // only once a backend is known, so that no suppression is left over for the user's next copy.
    _content.watcher.suppressNext();
    auto writing = writeImageToClipboard(backend, &_clock, std::move(png));
    co_await writing;
}

QCoro::Task<> SyncService::_requestMissingBlobs(ConnPtr conn) {
    if (!conn->session) {
        co_return;
    }
    QPointer<SyncService> self(this);
    std::optional<QString> failure;
    try {
        auto taking = _content.repository.syncSnapshot();
        const std::vector<ClipEntry> snapshot = co_await taking;
        if (!self) {
            co_return;
        }
        QStringList ids;
        for (const ClipEntry& entry : snapshot) {
            if (entry.type != ClipType::image || entry.deleted || !entry.blobRef) {
                continue;
            }
            auto checking = _content.blobs.exists(*entry.blobRef);
            const bool present = co_await checking;
            if (!self) {
                co_return;
            }
            // The order matters: `_markBlobReq` records a request time, so it may run only for
            // images that are really missing.
            if (!present && _markBlobReq(*conn, entry.id)) {
                ids.append(entry.id);
            }
        }
        if (!self || ids.isEmpty()) {
            co_return;
        }
        logLine(QStringLiteral("request missing blobs: ") + QString::number(ids.size()));
        auto sending = conn->session->send(std::make_shared<SyncRequestMessage>(ids));
        co_await sending;
    } catch (const std::exception& e) {
        // `_checkBlobsLater` starts this coroutine without awaiting it, so errors end in the log
        // here.
        failure = textForm(e);
    }
    if (self && failure) {
        logLine(QStringLiteral("request missing blobs failed: ") + errText(*failure));
    }
}

QCoro::Task<> SyncService::_repairBlob(ConnPtr conn, QString ref) {
    if (!conn->session) {
        co_return;
    }
    QPointer<SyncService> self(this);
    std::optional<QString> failure;
    try {
        auto finding = _content.repository.newestByBlobRef(ref);
        const std::optional<ClipEntry> entry = co_await finding;
        // `_markBlobReq` comes last, so that only a request about to go out uses up the throttle.
        // The throttle also keeps a peer whose file stays damaged from being asked in an endless
        // loop.
        if (!self || !entry || entry->deleted || entry->type != ClipType::image ||
            !_markBlobReq(*conn, entry->id)) {
            co_return;
        }
        logLine(QStringLiteral("repair blob after failure: ") + ref);
        auto sending = conn->session->send(std::make_shared<SyncRequestMessage>(QStringList{entry->id}));
        co_await sending;
    } catch (const std::exception& e) {
        failure = textForm(e);
    }
    if (self && failure) {
        logLine(QStringLiteral("repair blob failed: ") + errText(*failure));
    }
}

// Shared by the search for missing images and the repair. The times live in the connection, so a
// new connection starts afresh.
bool SyncService::_markBlobReq(Conn& conn, const QString& entryId) {
    const std::int64_t now = _clock.nowMs();
    const auto last = conn.blobRequestedAt.find(entryId);
    // Compared in whole seconds: with 60,000 ms, a request after 59,999 ms counts as 59 and is
    // refused, one after 60,000 ms passes. A throttle below 1,000 ms becomes 0 and holds nothing
    // back.
    if (last != conn.blobRequestedAt.end() &&
        (now - last->second) / 1000 < _options.blobRequestThrottle.count() / 1000) {
        return false;
    }
    conn.blobRequestedAt[entryId] = now;
    return true;
}

void SyncService::_checkBlobsLater(const ConnPtr& conn) {
    // The connection owns the timer, so a strong pointer in the callback would keep the connection
    // alive through itself.
    const std::weak_ptr<Conn> weak = conn;
    conn->blobCheck.start(_options.missingBlobCheck, [this, weak] {
        const ConnPtr conn = weak.lock();
        // The connection may have begun to close during the delay.
        if (conn && conn->state == PeerState::synced) {
            _requestMissingBlobs(conn);
        }
    });
}

// Forgets the transfers of one connection in both directions. Callers waiting on a dropped send
// are still woken, since the running send holds its Completion itself.
void SyncService::_dropBlobState(const Conn& conn) {
    const QString prefix = conn.key + QLatin1Char('#');
    std::erase_if(_incoming, [&prefix](const auto& transfer) { return transfer.first.startsWith(prefix); });
    // Running sends are not cancelled: they end at their next send on the closed session.
    std::erase_if(_blobSends, [&prefix](const auto& send) { return send.first.startsWith(prefix); });
    if (_conns.empty()) {
        _incoming.clear();
        _blobSends.clear();
    }
    // With no transfer arriving, no installer is arriving either, so there is no progress to show.
    if (_incoming.empty()) {
        _apkProgress.reset();
    }
}

} // namespace brindle
