#pragma once

#include "core/ClipLimits.h"
#include "platform/ClipboardBackend.h"
#include "platform/ClipboardWatcher.h"

#include <QFuture>
#include <cstdint>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

namespace brindle {

struct ClipboardWatchOptions {
    Millis pollInterval{500};
    // How long after the program's own write a change with exactly that content is taken for
    // the write: long enough for any platform to report and read it back.
    Millis ownWriteWindow{3000};
    ClipLimits limits;
};

// The watcher of every platform: it polls the backend's sequence number on a timer, and at
// once when the backend reports a change, and turns each new content into one capture.
// Text wins over an image; content its source marks as secret, or that is over the size
// limits, is left out with one log line.
class PollingClipboardWatcher : public ClipboardWatcher {
    Q_OBJECT
public:
    PollingClipboardWatcher(std::unique_ptr<ClipboardBackend> backend, Clock& clock,
                            ClipboardWatchOptions options = {}, QObject* parent = nullptr);

    void suppressNext() override;
    void dispose() override;
    ClipboardBackend* clipboardBackend() override { return _backend.get(); }

private:
    // A write of the program that a change may still bring back.
    struct OwnWrite {
        std::uint64_t id;
        ClipType type;
        QFuture<QString> contentHash; // as a capture of the content carries it
        std::int64_t writtenAt;
    };

    void _armTimer();
    void _poll();
    void _onWrote(const std::optional<ClipboardContent>& content);
    QCoro::Task<> _readChange(std::int64_t observedAt);
    QCoro::Task<std::optional<ClipCapture>> _captureChange(std::int64_t observedAt);
    QCoro::Task<bool> _takeOwnWrite(ClipCapture capture, std::int64_t observedAt);
    static ClipCapture _encodeCapture(const RgbaImage& image);

    std::unique_ptr<ClipboardBackend> _backend;
    Clock& _clock;
    ClipboardWatchOptions _options;
    ClockTimer _timer;
    std::uint64_t _lastSequence = 0;
    int _announcedWrites = 0;
    std::uint64_t _nextWriteId = 1;
    std::vector<OwnWrite> _ownWrites;
    int _readsUnderWay = 0;
    bool _disposed = false;
};

} // namespace brindle
