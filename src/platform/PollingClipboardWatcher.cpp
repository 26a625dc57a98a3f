#include "platform/PollingClipboardWatcher.h"

#include "core/Errors.h"
#include "core/Hashing.h"
#include "core/Log.h"
#include "platform/PngCodec.h"

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

namespace brindle {

PollingClipboardWatcher::PollingClipboardWatcher(std::unique_ptr<ClipboardBackend> backend, Clock& clock,
                                                 Millis pollInterval, QObject* parent)
    : ClipboardWatcher(parent), _backend(std::move(backend)), _pollInterval(pollInterval), _timer(clock) {
    // Whatever is on the clipboard at start was not copied while we watched.
    _lastSequence = _backend->sequenceNumber();
    // Queued: the backend reports from inside its own event handling (or our own write).
    connect(_backend.get(), &ClipboardBackend::changed, this, &PollingClipboardWatcher::_poll, Qt::QueuedConnection);
    _armTimer();
}

void PollingClipboardWatcher::suppressNext() {
    _suppressPending = true;
}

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
    _timer.start(_pollInterval, [this] {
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
    _lastSequence = sequence;
    if (_suppressPending) {
        _suppressPending = false;
        return;
    }
    _readChange();
}

void PollingClipboardWatcher::_readChange() {
    try {
        if (_backend->isMarkedSecret()) {
            logLine(QStringLiteral("clipboard change skipped: marked secret by its source"));
            return;
        }
        const auto text = _backend->readText();
        if (text && !text->isEmpty()) {
            const QByteArray utf8 = text->toUtf8();
            emit captured(ClipCapture::fromText(*text, sha256Hex(utf8), utf8.size()));
            return;
        }
        if (auto image = _backend->readImage()) {
            _emitImage(std::move(*image));
        }
    } catch (const std::exception& e) {
        logLine(QStringLiteral("clipboard watcher error: ") + QString::fromUtf8(e.what()));
    }
}

ClipCapture PollingClipboardWatcher::_encodeCapture(const RgbaImage& image) {
    const QByteArray png = encodePng(image);
    return ClipCapture::fromImage(sha256Hex(png), png);
}

QCoro::Task<> PollingClipboardWatcher::_emitImage(RgbaImage image) {
    QPointer<PollingClipboardWatcher> self(this);
    try {
        // Encoding a large image takes tens of milliseconds: keep it off the event loop. The
        // future is a named local because GCC 12 destroys temporaries of a co_await operand twice.
        QFuture<ClipCapture> encoding = QtConcurrent::run(&PollingClipboardWatcher::_encodeCapture, std::move(image));
        ClipCapture capture = co_await encoding;
        if (self && !_disposed) {
            emit captured(capture);
        }
    } catch (const std::exception& e) {
        logLine(QStringLiteral("clipboard watcher error: ") + QString::fromUtf8(e.what()));
    }
}

} // namespace brindle
