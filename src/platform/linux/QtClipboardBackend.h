#pragma once

#include "platform/ClipboardBackend.h"

class QClipboard;

namespace brindle {

// The system clipboard through Qt (X11 on Linux). Qt tells of every change of the clipboard
// selection, so the sequence number is a count of those reports.
class QtClipboardBackend : public ClipboardBackend {
    Q_OBJECT
public:
    explicit QtClipboardBackend(QClipboard* clipboard, QObject* parent = nullptr);

    std::uint64_t sequenceNumber() override { return _sequence; }
    bool isMarkedSecret() override;
    std::optional<QString> readText() override;
    std::optional<RgbaImage> readImage() override;
    bool writeText(const QString& text) override;
    bool writeImage(const QByteArray& png) override;

private:
    QClipboard* _clipboard;
    std::uint64_t _sequence = 1;
};

} // namespace brindle
