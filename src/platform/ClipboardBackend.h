#pragma once

#include "core/Errors.h"
#include "platform/RgbaImage.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <cstdint>
#include <optional>
#include <qcoro/qcorotask.h>

namespace brindle {

// What one read of the clipboard found. Text wins: an image is read only when there is no
// text; content its source marks as secret comes without either.
struct ClipboardContent {
    bool markedSecret = false;
    std::optional<QString> text;
    std::optional<RgbaImage> image;
};

// A clipboard change that is left out (its owner did not answer in time, it is too large).
// The message says why, for the log, and never holds the content.
class SkippedChange : public Error {
public:
    using Error::Error;

    // `bytes` is a lower bound when `atLeast`: the transfer was stopped before its end.
    static SkippedChange tooLarge(const QString& what, std::int64_t bytes, std::int64_t limit,
                                  bool atLeast = false);
};

// The system clipboard as the watcher and the clipboard writers see it on every platform.
// Used on the event loop thread only.
class ClipboardBackend : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Grows with every clipboard change; 0 while the clipboard cannot be accessed.
    virtual std::uint64_t sequenceNumber() = 0;
    // Reads the current content without blocking the event loop for longer than a short bound.
    // Throws SkippedChange when the content is left out.
    virtual QCoro::Task<ClipboardContent> read() = 0;

    // Put text on the clipboard; false when the clipboard refused it.
    bool writeText(const QString& text);
    // Put a PNG image on the clipboard; false when the clipboard refused it.
    // Throws FormatError "invalid png" when the bytes do not decode.
    bool writeImage(const QByteArray& png);

signals:
    // The platform reported a change as it happened; a poll now will see it. Platforms
    // without such reports never emit this and rely on polling alone.
    void changed();
    // The program wrote the clipboard: `content` is what a read gives back, none when the
    // write was refused.
    void wrote(const std::optional<brindle::ClipboardContent>& content);

protected:
    virtual bool _putText(const QString& text) = 0;
    // `pixels` are the decoded `png`, which the image types other than PNG are made from.
    virtual bool _putImage(const QByteArray& png, const RgbaImage& pixels) = 0;
    // What a read gives back of written `pixels`: the same, unless the clipboard's image form
    // loses part of them.
    virtual RgbaImage _readBackOf(RgbaImage pixels) const { return pixels; }
};

} // namespace brindle
