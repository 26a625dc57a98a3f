/*
 * Makes history entries of a chosen age and moves them in and out of an engine's repository. The
 * builders only fill in a record; store() applies it the way a change from another device is
 * applied, and entryOf() reads it back. An image entry carries the hash and size of its PNG, not
 * the bytes.
 */
#pragma once

#include "SyncEngines.h"
#include "core/Hashing.h"
#include "support/Await.h"

#include <QBuffer>
#include <QImage>

namespace brindle::test {

// A text entry made `ageMs` before the engine's present, by another device.
inline ClipEntry textMadeAgo(const Clock& clock, const QString& id, std::int64_t ageMs, const QString& text) {
    ClipEntry entry;
    entry.id = id;
    // With the clock at 100000 and an age of 5000, the entry is stamped 95000.
    entry.hlc = Hlc{clock.nowMs() - ageMs, 0, QStringLiteral("elsewhere")};
    entry.type = ClipType::text;
    entry.contentHash = sha256Hex(text.toUtf8());
    entry.text = text;
    // Counts UTF-8 bytes, not characters: "é" counts as 2.
    entry.byteSize = text.toUtf8().size();
    return entry;
}

inline ClipEntry imageMadeAgo(const Clock& clock, const QString& id, std::int64_t ageMs,
                              const QByteArray& png) {
    ClipEntry entry;
    entry.id = id;
    entry.hlc = Hlc{clock.nowMs() - ageMs, 0, QStringLiteral("elsewhere")};
    entry.type = ClipType::image;
    entry.contentHash = sha256Hex(png);
    entry.blobRef = entry.contentHash + QStringLiteral(".png");
    entry.byteSize = png.size();
    return entry;
}

// A real PNG of a few pixels in one colour.
inline QByteArray smallPng(QColor color = QColor(0x20, 0x80, 0xC0)) {
    QImage image(QSize(4, 3), QImage::Format_ARGB32);
    image.fill(color);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

inline void store(Engine& engine, const ClipEntry& entry) {
    EXPECT_TRUE(await(engine.history.repository.applyRemote(entry)));
}

inline std::optional<ClipEntry> entryOf(Engine& engine, const QString& id) {
    return await(engine.history.repository.byId(id));
}

} // namespace brindle::test
