#pragma once

#include "core/ClipLimits.h"
#include "platform/ClipboardBackend.h"

namespace brindle {

// The Win32 clipboard behind the platform interface. Its sequence number is the system's;
// reads take the content's secret marks, then the Unicode text, then the bitmap (CF_DIBV5
// before CF_DIB), each with the clipboard open only for the copy; images are written as CF_DIB,
// which keeps no transparency.
class WindowsClipboardBackend : public ClipboardBackend {
    Q_OBJECT
public:
    explicit WindowsClipboardBackend(ClipLimits limits = {}, QObject* parent = nullptr);

    std::uint64_t sequenceNumber() override;
    QCoro::Task<ClipboardContent> read() override;

protected:
    bool _putText(const QString& text) override;
    bool _putImage(const QByteArray& png, const RgbaImage& pixels) override;
    RgbaImage _readBackOf(RgbaImage pixels) const override;

private:
    ClipboardContent _readNow() const;

    ClipLimits _limits;
};

} // namespace brindle
