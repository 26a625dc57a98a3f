#pragma once

#include "platform/RgbaImage.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>

namespace brindle {

// The system clipboard as the watcher and the clipboard writers see it on every platform.
// Used on the event loop thread only.
class ClipboardBackend : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Grows with every clipboard change; 0 while the clipboard cannot be accessed.
    virtual std::uint64_t sequenceNumber() = 0;
    // Whether the source of the current content marks it as secret (a password manager).
    virtual bool isMarkedSecret() = 0;
    // The clipboard's plain text, or none.
    virtual std::optional<QString> readText() = 0;
    // The clipboard's image as pixels, or none.
    virtual std::optional<RgbaImage> readImage() = 0;

    // Put text on the clipboard; false when the clipboard refused it.
    virtual bool writeText(const QString& text) = 0;
    // Put a PNG image on the clipboard; false when the clipboard refused it.
    // Throws FormatError "invalid png" when the bytes do not decode.
    virtual bool writeImage(const QByteArray& png) = 0;

signals:
    // The platform reported a change as it happened; a poll now will see it. Platforms
    // without such reports never emit this and rely on polling alone.
    void changed();
};

} // namespace brindle
