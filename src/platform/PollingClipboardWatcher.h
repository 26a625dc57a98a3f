#pragma once

#include "platform/ClipboardBackend.h"
#include "platform/ClipboardWatcher.h"

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <memory>

namespace brindle {

// The watcher of every platform: it polls the backend's sequence number on a timer, and at
// once when the backend reports a change, and turns each new content into one capture.
// Text wins over an image; content its source marks as secret is left out.
class PollingClipboardWatcher : public ClipboardWatcher {
    Q_OBJECT
public:
    static constexpr Millis defaultPollInterval{500};

    PollingClipboardWatcher(std::unique_ptr<ClipboardBackend> backend, Clock& clock,
                            Millis pollInterval = defaultPollInterval, QObject* parent = nullptr);

    void suppressNext() override;
    void dispose() override;
    ClipboardBackend* clipboardBackend() override { return _backend.get(); }

private:
    void _armTimer();
    void _poll();
    void _readChange();
    QCoro::Task<> _emitImage(RgbaImage image);
    static ClipCapture _encodeCapture(const RgbaImage& image);

    std::unique_ptr<ClipboardBackend> _backend;
    Millis _pollInterval;
    ClockTimer _timer;
    std::uint64_t _lastSequence = 0;
    bool _suppressPending = false;
    bool _disposed = false;
};

} // namespace brindle
