/*
 * Bounds what a peer sends before it is used further. readBatch() limits the count and passes each
 * object to readEntry(), which parses it and then checks it field by field; checkIds() bounds
 * plain lists of IDs. The first breach throws PeerBoundError, so a batch with one bad entry yields
 * none.
 */
#include "sync/PeerInput.h"

#include "data/BlobStore.h"

namespace brindle::peerInput {
namespace {

// `what` names the field in the message; the value itself stays out. 128 characters pass, 129 do
// not, and neither does an empty value.
void checkKey(const QString& value, const char* what) {
    if (value.isEmpty() || value.size() > kMaxKeyChars) {
        throw PeerBoundError(QStringLiteral("entry with a bad %1").arg(QLatin1String(what)));
    }
}

} // namespace

void checkIds(const QStringList& ids, const char* what) {
    if (ids.size() > kMaxIds) {
        throw PeerBoundError(QStringLiteral("%1 of %2 IDs").arg(QLatin1String(what)).arg(ids.size()));
    }
    for (const QString& id : ids) {
        if (id.size() > kMaxKeyChars) {
            throw PeerBoundError(
                QStringLiteral("%1 with an ID of %2 characters").arg(QLatin1String(what)).arg(id.size()));
        }
    }
}

std::vector<ClipEntry> readBatch(const std::vector<Json>& objects, const ClipLimits& limits) {
    // Checked before reserve(), so the size of an oversized batch never decides how much is
    // allocated here.
    if (objects.size() > kMaxBatch) {
        throw PeerBoundError(QStringLiteral("batch of %1 entries").arg(objects.size()));
    }
    std::vector<ClipEntry> entries;
    entries.reserve(objects.size());
    for (const Json& object : objects) {
        entries.push_back(readEntry(object, limits));
    }
    return entries;
}

ClipEntry readEntry(const Json& object, const ClipLimits& limits) {
    ClipEntry entry;
    try {
        entry = ClipEntry::fromJson(object);
    } catch (const FormatError&) {
        // The parser's message may quote the peer's text.
        throw PeerBoundError(QStringLiteral("malformed entry"));
    }
    checkKey(entry.id, "ID");
    checkKey(entry.contentHash, "content hash");
    checkKey(entry.hlc.packed(), "timestamp");
    // The limit is in UTF-8 bytes, not characters: "é" is one QChar but counts as two.
    if (entry.text && entry.text->toUtf8().size() > limits.maxTextBytes) {
        throw PeerBoundError(QStringLiteral("entry with a text over %1 bytes").arg(limits.maxTextBytes));
    }
    if (entry.blobRef && !BlobStore::isValidRef(*entry.blobRef)) {
        throw PeerBoundError(QStringLiteral("entry with a bad image name"));
    }
    // An entry may hold a text or an image, so the larger of the two limits applies.
    if (entry.byteSize < 0 || entry.byteSize > std::max(limits.maxTextBytes, limits.maxImagePngBytes)) {
        throw PeerBoundError(QStringLiteral("entry with a size of %1 bytes").arg(entry.byteSize));
    }
    if (entry.meta.size() > kMaxMetaPairs) {
        throw PeerBoundError(QStringLiteral("entry with %1 extra values").arg(entry.meta.size()));
    }
    // With 32 pairs and 1,024 characters for each key and value, an entry's extra data stays
    // within 65,536 characters.
    for (auto it = entry.meta.cbegin(); it != entry.meta.cend(); ++it) {
        if (it.key().size() > kMaxMetaChars || it.value().size() > kMaxMetaChars) {
            throw PeerBoundError(
                QStringLiteral("entry with an extra value over %1 characters").arg(kMaxMetaChars));
        }
    }
    return entry;
}

} // namespace brindle::peerInput
