// The half of the sync engine that keeps histories in step: summaries, pushes of what a peer
// lacks, answers to requests, live broadcasts and the merge of what peers send.
#include "core/Log.h"
#include "data/ClipRepository.h"
#include "platform/ClipboardWatcher.h"
#include "platform/ClipboardWrites.h"
#include "protocol/BlobChunkMessage.h"
#include "protocol/BlobEndMessage.h"
#include "protocol/BlobStartMessage.h"
#include "protocol/ClipPushMessage.h"
#include "protocol/SyncDoneMessage.h"
#include "protocol/SyncEntriesMessage.h"
#include "protocol/SyncRequestMessage.h"
#include "protocol/SyncSummaryMessage.h"
#include "sync/PeerInput.h"
#include "sync/SyncService_p.h"

namespace brindle {

// Tells the peer which entry ids exist here, split into live ones and tombstones. The receiving
// side compares them in _pushMissing and sends back what this side lacks. The session is tested
// after the wait because the snapshot takes time to read.
QCoro::Task<> SyncService::_sendSummary(ConnPtr conn) {
    QPointer<SyncService> self(this);
    auto taking = _content.repository.syncSnapshot();
    const std::vector<ClipEntry> snapshot = co_await taking;
    if (!self || !conn->session) {
        co_return;
    }
    QStringList live;
    QStringList tomb;
    for (const ClipEntry& entry : snapshot) {
        (entry.deleted ? tomb : live).append(entry.id);
    }
    auto sending = conn->session->send(std::make_shared<SyncSummaryMessage>(live, tomb));
    co_await sending;
}

// Nobody waits for the task, so _handleMessage has to deal with exceptions from its handlers
// itself.
void SyncService::_onProtocolMessage(const ConnPtr& conn, const ProtocolMessagePtr& message) {
    // Handlers run up to their first wait at once, so the blob state follows wire order.
    _handleMessage(conn, message);
}

// Finds the message's kind by trying one cast after another; a kind that matches none is ignored.
// The connection and message are held by value because the raw pointers taken from the message are
// still used after waits. Errors are only noted in the handlers and acted on below, once the
// service is known to exist.
QCoro::Task<> SyncService::_handleMessage(ConnPtr conn, ProtocolMessagePtr message) {
    QPointer<SyncService> self(this);
    std::optional<QString> broken;
    std::optional<QString> failure;
    try {
        const ProtocolMessage* m = message.get();
        if (const auto* summary = dynamic_cast<const SyncSummaryMessage*>(m)) {
            // Ids from the peer are checked before they are used, so a throw here leaves the
            // summary without effect.
            peerInput::checkIds(summary->live + summary->tomb, "summary");
            auto pushing = _pushMissing(conn, QSet<QString>(summary->live.begin(), summary->live.end()),
                                        QSet<QString>(summary->tomb.begin(), summary->tomb.end()));
            co_await pushing;
        } else if (const auto* request = dynamic_cast<const SyncRequestMessage*>(m)) {
            peerInput::checkIds(request->ids, "request");
            if (!request->ids.isEmpty()) {
                auto pushing = _pushRequested(conn, request->ids);
                co_await pushing;
            }
        } else if (const auto* batch = dynamic_cast<const SyncEntriesMessage*>(m)) {
            // The whole batch is read and checked before the merge starts; if one entry makes this
            // throw, none of the batch is stored.
            const std::vector<ClipEntry> entries = peerInput::readBatch(batch->entries, _options.limits);
            // One transaction for the batch; what follows each merge then runs in batch order.
            auto merging = _content.repository.applyRemoteAll(entries);
            const std::vector<bool> changed = co_await merging;
            // The flags line up with the entries by index. For flags false, true, false, only the
            // second entry gets its follow-up, and a single notification covers the batch. The
            // service is tested on each round because the follow-up may wait.
            for (std::size_t i = 0; self && i < entries.size(); ++i) {
                if (changed[i]) {
                    auto following = _afterMerge(conn, entries[i]);
                    co_await following;
                }
            }
            if (self && std::find(changed.begin(), changed.end(), true) != changed.end()) {
                _notify();
            }
        } else if (const auto* push = dynamic_cast<const ClipPushMessage*>(m)) {
            auto merging = _applyRemote(conn, peerInput::readEntry(push->entry, _options.limits));
            co_await merging;
        } else if (dynamic_cast<const SyncDoneMessage*>(m)) {
            // The sender puts this message after its entries and their images, so whatever blob is
            // still absent now has to be asked for.
            _requestMissingBlobs(conn);
        } else if (const auto* start = dynamic_cast<const BlobStartMessage*>(m)) {
            _onBlobStart(conn, *start);
        } else if (const auto* chunk = dynamic_cast<const BlobChunkMessage*>(m)) {
            _onBlobChunk(conn, *chunk);
        } else if (const auto* end = dynamic_cast<const BlobEndMessage*>(m)) {
            auto storing = _onBlobEnd(conn, end->ref);
            co_await storing;
        }
    } catch (const PeerBoundError& e) {
        broken = e.message();
    } catch (const std::exception& e) {
        failure = textForm(e);
    }
    if (!self) {
        co_return;
    }
    // A broken bound costs the peer its connection, while another failure is only logged and
    // leaves the link open for further messages.
    if (broken) {
        _dropPeer(conn, *broken);
    } else if (failure) {
        logLine(QStringLiteral("protocol error: ") + *failure);
    }
}

void SyncService::_dropPeer(const ConnPtr& conn, const QString& why) {
    // Several messages from one peer can be in progress at once, so a second violation may arrive
    // after the link was closed for the first.
    if (conn->state == PeerState::closed) {
        return;
    }
    logLine(QStringLiteral("closing ") + conn->address + QStringLiteral(": ") + why);
    _closeLater(conn, true, false);
}

// Sends the peer what its summary shows it lacks. The snapshot is taken on arrival of the summary,
// so entries added here since the last exchange are included.
QCoro::Task<> SyncService::_pushMissing(ConnPtr conn, QSet<QString> peerLive, QSet<QString> peerTomb) {
    QPointer<SyncService> self(this);
    auto taking = _content.repository.syncSnapshot();
    std::vector<ClipEntry> snapshot = co_await taking;
    if (!self) {
        co_return;
    }
    // A deletion made while the two were apart, or whose broadcast was lost with its link, has
    // no other way to the peer: deleted here and live there goes again, as its tombstone.
    std::erase_if(snapshot, [&](const ClipEntry& entry) {
        // Suppose the peer reports A and B live and C as a tombstone, and this side has A live, B
        // deleted, C live and D live. A is known to both and C is deleted there, so both are left
        // out; B goes as a tombstone and D as a new entry. Two live copies are not compared by
        // content.
        return peerTomb.contains(entry.id) || (peerLive.contains(entry.id) && !entry.deleted);
    });
    auto pushing = _pushEntries(conn, std::move(snapshot));
    co_await pushing;
}

// Answers a request from a fresh snapshot. Ids not found here are passed over without an error,
// and repeated ids count once because they are gathered in a set. Deleted entries are sent too, as
// tombstones.
QCoro::Task<> SyncService::_pushRequested(ConnPtr conn, QStringList ids) {
    QPointer<SyncService> self(this);
    auto taking = _content.repository.syncSnapshot();
    std::vector<ClipEntry> snapshot = co_await taking;
    if (!self) {
        co_return;
    }
    const QSet<QString> wanted(ids.begin(), ids.end());
    std::erase_if(snapshot, [&wanted](const ClipEntry& entry) { return !wanted.contains(entry.id); });
    auto pushing = _pushEntries(conn, std::move(snapshot));
    co_await pushing;
}

// Sends entries in slices of at most kMaxBatch, each followed by the images it names, and ends
// with the done message. With a batch size of 100, 250 entries go as 0 to 99, 100 to 199 and 200
// to 249. An empty list still sends the done message, which prompts the peer to ask for missing
// blobs.
QCoro::Task<> SyncService::_pushEntries(ConnPtr conn, std::vector<ClipEntry> entries) {
    QPointer<SyncService> self(this);
    for (std::size_t first = 0; first < entries.size(); first += peerInput::kMaxBatch) {
        const std::size_t end = std::min(entries.size(), first + peerInput::kMaxBatch);
        if (conn->session) {
            std::vector<Json> batch;
            batch.reserve(end - first);
            for (std::size_t i = first; i < end; ++i) {
                batch.push_back(entries[i].toJson());
            }
            auto sending = conn->session->send(std::make_shared<SyncEntriesMessage>(std::move(batch)));
            co_await sending;
        }
        for (std::size_t i = first; i < end; ++i) {
            // Images follow the batch that describes them, so the entry reaches the peer ahead of
            // its data. Tombstones carry no image.
            if (entries[i].type == ClipType::image && !entries[i].deleted) {
                auto sendingBlob = _sendBlob(conn, entries[i].blobRef);
                co_await sendingBlob;
                if (!self) {
                    co_return;
                }
            }
        }
    }
    if (conn->session) {
        auto sending = conn->session->send(SyncDoneMessage::instance());
        co_await sending;
    }
}

// Sends one entry to the synced peers in turn, finishing with one before starting the next. The
// loop runs over a copy because links can join or leave _conns during the waits, and the state is
// read when a link's turn comes, which skips those closed meanwhile.
QCoro::Task<> SyncService::broadcastEntry(ClipEntry entry) {
    QPointer<SyncService> self(this);
    const auto push = std::make_shared<ClipPushMessage>(entry.toJson());
    for (const ConnPtr& conn : std::vector<ConnPtr>(_conns)) {
        if (conn->state != PeerState::synced) {
            continue;
        }
        std::optional<QString> failure;
        try {
            auto sending = conn->session->send(push);
            co_await sending;
            if (entry.type == ClipType::image && !entry.deleted) {
                auto sendingBlob = _sendBlob(conn, entry.blobRef);
                co_await sendingBlob;
            }
        } catch (const std::exception& e) {
            failure = textForm(e);
        }
        if (!self) {
            co_return;
        }
        // A failed send closes this link and the loop goes on, so one bad link does not keep the
        // entry from the remaining peers.
        if (failure) {
            logLine(QStringLiteral("broadcast to ") + conn->address + QStringLiteral(" failed: ") +
                    errText(*failure));
            _closeLater(conn);
        }
    }
}

// Merges a single pushed entry. When the merge changes nothing, as with an entry already held, it
// ends here without touching the clipboard or notifying.
QCoro::Task<> SyncService::_applyRemote(ConnPtr conn, ClipEntry entry) {
    QPointer<SyncService> self(this);
    auto merging = _content.repository.applyRemote(entry);
    const bool changed = co_await merging;
    if (!self || !changed) {
        co_return;
    }
    auto following = _afterMerge(conn, entry);
    co_await following;
    if (self) {
        _notify();
    }
}

// Runs after a merge that changed the store. Fresh text goes to the clipboard, while older text
// stays in the history only, so catching up after a long absence does not overwrite what the user
// just copied. An image with a blob reference leads to a later check for its data. Tombstones do
// neither.
QCoro::Task<> SyncService::_afterMerge(ConnPtr conn, ClipEntry entry) {
    QPointer<SyncService> self(this);
    if (entry.type == ClipType::text && !entry.deleted && entry.text && _isRecent(entry)) {
        auto writing = _writeClipboardText(*entry.text);
        co_await writing;
        if (!self) {
            co_return;
        }
    }
    if (entry.type == ClipType::image && !entry.deleted && entry.blobRef) {
        _checkBlobsLater(conn);
    }
}

bool SyncService::_isRecent(const ClipEntry& entry) const {
    // Whole seconds, counted toward zero; an entry from the future is recent.
    const std::int64_t ageSeconds = (_clock.nowMs() - entry.hlc.physical) / 1000;
    // With a window of 60000 ms the limit is 60: an age of 59999 ms counts as 59 and is recent,
    // 60000 ms counts as 60 and is not. An entry stamped 500 ms ahead gives 0 and is recent.
    return ageSeconds < _options.clipboardWindow.count() / 1000;
}

// Contains no wait, so the write is done by the time the caller gets the task.
QCoro::Task<> SyncService::_writeClipboardText(QString text) {
    writeOwnText(_content.watcher, text);
    co_return;
}

} // namespace brindle
