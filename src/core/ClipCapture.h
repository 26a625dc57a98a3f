#pragma once

#include "core/ClipType.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

namespace brindle {

// One captured clipboard content, as the watcher hands it to the capture pipeline.
struct ClipCapture {
    ClipType type = ClipType::text;
    std::optional<QString> text;     // text captures only
    std::optional<QByteArray> bytes; // the PNG of image captures only
    QString contentHash;             // lower-case hex SHA-256 of the UTF-8 text or of the PNG
    std::int64_t byteSize = 0;

    static ClipCapture fromText(const QString& text, const QString& contentHash, std::int64_t byteSize) {
        return ClipCapture{ClipType::text, text, std::nullopt, contentHash, byteSize};
    }
    static ClipCapture fromImage(const QString& contentHash, const QByteArray& bytes) {
        return ClipCapture{ClipType::image, std::nullopt, bytes, contentHash, bytes.size()};
    }
};

} // namespace brindle
