#pragma once

#include "core/ClipLimits.h"
#include "core/Clock.h"
#include "platform/ClipboardBackend.h"
#include "platform/linux/X11ClipboardChanges.h"
#include "platform/linux/X11SelectionReader.h"

#include <QThreadPool>
#include <map>
#include <memory>

class QClipboard;

namespace brindle {

// The system clipboard of X11. XFixes tells of every change of the clipboard selection, so the
// sequence number is a count of those reports; Qt writes. Reads go to the owner on an X
// connection of their own, on a worker thread: an owner that answers slowly or never keeps
// the event loop free, and a read it has not answered within the deadline is given up.
// While it exists, QClipboard's signals are blocked: on each of them Qt's text fields ask the
// owner whether it holds text, on the event loop, waiting up to 5 s for the answer.
class QtClipboardBackend : public ClipboardBackend {
    Q_OBJECT
public:
    static constexpr Millis defaultReadDeadline{1500};

    QtClipboardBackend(QClipboard* clipboard, Clock& clock, Millis readDeadline = defaultReadDeadline,
                       ClipLimits limits = {}, QObject* parent = nullptr);
    ~QtClipboardBackend() override;

    std::uint64_t sequenceNumber() override { return _sequence; }
    QCoro::Task<ClipboardContent> read() override;

protected:
    bool _putText(const QString& text) override;
    bool _putImage(const QByteArray& png, const RgbaImage& pixels) override;

private:
    QClipboard* _clipboard;
    std::unique_ptr<X11ClipboardChanges> _changes;
    bool _clipboardSignalsWereBlocked = false;
    Clock& _clock;
    Millis _readDeadline;
    SelectionReadOptions _readOptions;
    std::uint64_t _sequence = 1;
    // The reads under way, each with its deadline timer.
    std::map<std::shared_ptr<SelectionReadCancel>, Clock::TimerId> _reads;
    QThreadPool _readers;
};

} // namespace brindle
