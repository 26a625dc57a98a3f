/*
 * Notices new clipboard content by comparing the backend's sequence number with the last one seen,
 * then reads and reports it in coroutines. A poll, from the timer or the backend's signal, starts
 * _readChange, which wraps _captureChange; that applies the limits, encodes images in the
 * background and drops a change that _takeOwnWrite matches to a recorded write of the program. For
 * a write to be recorded, suppressNext must come before the backend reports it. The coroutines can
 * outlive the watcher, so they hold a QPointer and check it after waiting, before touching members
 * again.
 */
#include "platform/PollingClipboardWatcher.h"

#include "core/Background.h"
#include "core/Hashing.h"
#include "core/Log.h"
#include "platform/PngCodec.h"
#include "platform/TextCapture.h"

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

namespace brindle {

PollingClipboardWatcher::PollingClipboardWatcher(std::unique_ptr<ClipboardBackend> backend, Clock& clock,
                                                 ClipboardWatchOptions options, QObject* parent)
    : ClipboardWatcher(parent), _backend(std::move(backend)), _clock(clock), _options(options),
      _timer(clock) {
    // Whatever is on the clipboard at start was not copied while we watched.
    _lastSequence = _backend->sequenceNumber();
    // Queued: the backend reports from inside its own event handling (or our own write).
    connect(_backend.get(), &ClipboardBackend::changed, this, &PollingClipboardWatcher::_poll,
            Qt::QueuedConnection);
    // Not queued: emitted in this thread, it runs at once, so the write can be on record before
    // the queued poll reads it back.
    connect(_backend.get(), &ClipboardBackend::wrote, this, &PollingClipboardWatcher::_onWrote);
    _armTimer();
}

void PollingClipboardWatcher::suppressNext() {
    ++_announcedWrites;
}

// Reads under way are not cancelled; they see _disposed when they resume and report nothing. The
// flag also stops a poll already queued and keeps `closed` to one emission.
void PollingClipboardWatcher::dispose() {
    if (_disposed) {
        return;
    }
    _disposed = true;
    _timer.stop();
    disconnect(_backend.get(), nullptr, this, nullptr);
    emit closed();
}

void PollingClipboardWatcher::_armTimer() {
    _timer.start(_options.pollInterval, [this] {
        // Re-armed before the poll: a handler of `captured` may call dispose during it, and arming
        // afterwards would start the timer again.
        _armTimer();
        _poll();
    });
}

void PollingClipboardWatcher::_poll() {
    if (_disposed) {
        return;
    }
    const std::uint64_t sequence = _backend->sequenceNumber();
    if (sequence == 0 || sequence == _lastSequence) {
        return;
    }
    // Set before the read, so the timer and the signal noticing one change start one read; a
    // change that fails to read is not tried again.
    _lastSequence = sequence;
    const std::int64_t now = _clock.nowMs();
    if (_readsUnderWay == 0) {
        // No earlier change is still being read, and this one is too late for these writes.
        std::erase_if(_ownWrites, [&](const OwnWrite& write) {
            return now - write.writtenAt > _options.ownWriteWindow.count();
        });
    }
    _readChange(now);
}

void PollingClipboardWatcher::_onWrote(const std::optional<ClipboardContent>& content) {
    if (_announcedWrites == 0) {
        return;
    }
    // Used up even by a write without content, so the announcement does not carry over to a later
    // write.
    --_announcedWrites;
    if (!content) {
        return;
    }
    OwnWrite write{_nextWriteId++, ClipType::text, {}, _clock.nowMs()};
    if (content->text) {
        write.contentHash = QtFuture::makeReadyFuture(sha256Hex(content->text->toUtf8()));
    } else if (content->image) {
        // The hash of our own encoding of the pixels takes as long as a capture's: off the loop.
        write.type = ClipType::image;
        // The job gets its own copy of the image, and its unfinished future is recorded at once;
        // _takeOwnWrite waits for it if the change comes first.
        write.contentHash =
            QtConcurrent::run([image = *content->image] { return _encodeCapture(image).contentHash; });
    } else {
        return;
    }
    _ownWrites.push_back(std::move(write));
}

QCoro::Task<> PollingClipboardWatcher::_readChange(std::int64_t observedAt) {
    const QPointer<PollingClipboardWatcher> self(this);
    ++_readsUnderWay;
    std::optional<ClipCapture> capture;
    QString problem;
    try {
        auto capturing = _captureChange(observedAt);
        capture = co_await capturing;
    } catch (const SkippedChange& e) {
        problem = QStringLiteral("clipboard change skipped: ") + e.message();
    } catch (const std::exception& e) {
        problem = QStringLiteral("clipboard watcher error: ") + QString::fromUtf8(e.what());
    }
    if (!self) {
        co_return;
    }
    --_readsUnderWay;
    if (_disposed) {
        co_return;
    }
    if (capture) {
        emit captured(*capture);
    } else if (!problem.isEmpty()) {
        logLine(problem);
    }
}

QCoro::Task<std::optional<ClipCapture>> PollingClipboardWatcher::_captureChange(std::int64_t observedAt) {
    const QPointer<PollingClipboardWatcher> self(this);
    auto reading = _backend->read();
    ClipboardContent content = co_await reading;
    if (!self || _disposed) {
        co_return std::nullopt;
    }
    if (content.markedSecret) {
        throw SkippedChange(QStringLiteral("marked secret by its source"));
    }
    std::optional<ClipCapture> capture;
    if (content.text && !content.text->isEmpty()) {
        capture = textCapture(*content.text, _options.limits);
    } else if (content.image) {
        const std::int64_t pixelBytes = content.image->pixels.size();
        if (pixelBytes > _options.limits.maxImageDataBytes) {
            throw SkippedChange::tooLarge(QStringLiteral("image pixels"), pixelBytes,
                                          _options.limits.maxImageDataBytes);
        }
        // Encoding a large image takes tens of milliseconds: keep it off the event loop.
        auto encoding =
            runInBackground([image = std::move(*content.image)] { return _encodeCapture(image); });
        capture = co_await encoding;
        if (!self || _disposed) {
            co_return std::nullopt;
        }
        if (capture->byteSize > _options.limits.maxImagePngBytes) {
            throw SkippedChange::tooLarge(QStringLiteral("image PNG"), capture->byteSize,
                                          _options.limits.maxImagePngBytes);
        }
    }
    if (!capture) {
        co_return std::nullopt;
    }
    auto checking = _takeOwnWrite(*capture, observedAt);
    const bool ownWrite = co_await checking;
    if (ownWrite || !self || _disposed) {
        co_return std::nullopt;
    }
    co_return capture;
}

// Matches on type, age and content hash. The candidates are copied out because other code may add
// to or erase from _ownWrites during a co_await.
QCoro::Task<bool> PollingClipboardWatcher::_takeOwnWrite(ClipCapture capture, std::int64_t observedAt) {
    const QPointer<PollingClipboardWatcher> self(this);
    std::vector<OwnWrite> candidates;
    for (const OwnWrite& write : _ownWrites) {
        // Measured from when the change was seen, so slow encoding does not age it. With a 3000 ms
        // window and a write at 10,000, changes seen from 10,000 to 13,000 qualify; one seen at
        // 9,999 came before the write.
        const std::int64_t age = observedAt - write.writtenAt;
        if (write.type == capture.type && age >= 0 && age <= _options.ownWriteWindow.count()) {
            candidates.push_back(write);
        }
    }
    for (OwnWrite& candidate : candidates) {
        QString written;
        try {
            written = co_await candidate.contentHash;
        } catch (const std::exception&) {
            continue; // a write whose hash failed is recognised by nothing
        }
        if (!self) {
            co_return false;
        }
        if (written == capture.contentHash) {
            // One write accounts for one change, so copying the same content again later is
            // captured. Erased by id, since two writes may carry the same hash.
            std::erase_if(_ownWrites, [&](const OwnWrite& write) { return write.id == candidate.id; });
            co_return true;
        }
    }
    co_return false;
}

// Used for own writes and captures alike, so equal pixels give equal hashes. It runs on worker
// threads and, being static, touches no watcher state.
ClipCapture PollingClipboardWatcher::_encodeCapture(const RgbaImage& image) {
    const QByteArray png = encodePng(image);
    return ClipCapture::fromImage(sha256Hex(png), png);
}

} // namespace brindle
