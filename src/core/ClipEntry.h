#pragma once

#include "core/ClipType.h"
#include "core/Hlc.h"
#include "core/Json.h"

#include <QDateTime>
#include <QMap>
#include <optional>

namespace brindle {

using MetaMap = QMap<QString, QString>;

Json metaToJson(const MetaMap& meta);

// One history entry. Made once by the capturing device; pinning and deleting change other
// fields but never `id` or `hlc`. A deleted entry (tombstone) keeps what merging needs and
// no text.
struct ClipEntry {
    QString id;
    Hlc hlc;
    ClipType type = ClipType::text;
    QString contentHash;
    std::optional<QString> text;
    std::optional<QString> blobRef;
    std::int64_t byteSize = 0;
    bool pinned = false;
    std::optional<std::int64_t> pinnedAt; // ms since the epoch
    bool deleted = false;
    std::optional<std::int64_t> deletedAt; // ms since the epoch
    MetaMap meta;

    static constexpr int kPreviewLength = 200;

    Json toJson() const;
    // Throws FormatError for a missing required key or a value of the wrong JSON type.
    static ClipEntry fromJson(const Json& object);

    // The same entry with the tombstone fields replaced. A tombstone carries no content, so
    // the copy of a deleted entry has no text.
    ClipEntry copyWith(bool deleted, std::optional<std::int64_t> deletedAt) const;

    QString preview() const;
    QDateTime createdAt() const { return QDateTime::fromMSecsSinceEpoch(hlc.physical); }
    QString toString() const;

    // Entries are the same entry when their ids are equal, whatever else differs.
    bool operator==(const ClipEntry& other) const { return id == other.id; }
};

std::size_t qHash(const ClipEntry& entry, std::size_t seed = 0);

} // namespace brindle
