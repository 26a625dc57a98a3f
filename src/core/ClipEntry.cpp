/*
 * Converts history entries to and from JSON and makes the short texts that describe them. toJson
 * and fromJson use the same keys and must be changed together, or entries written by one could not
 * be read by the other. Absent optional values are written as null, so the set of keys does not
 * vary.
 */
#include "core/ClipEntry.h"

#include "core/Errors.h"

#include <QHash>

namespace brindle {
namespace {

// QString needs its own branch because it goes through toStd, while other types convert to JSON
// directly.
template <typename T> Json orNull(const std::optional<T>& value) {
    if (!value) {
        return nullptr;
    }
    if constexpr (std::is_same_v<T, QString>) {
        return toStd(*value);
    } else {
        return *value;
    }
}

// A missing or null "meta" gives an empty map. Any other non-object, or a single value that is not
// a string, rejects the whole entry instead of being skipped.
MetaMap metaFromJson(const Json& object) {
    MetaMap meta;
    const auto it = object.find("meta");
    if (it == object.end() || it->is_null()) {
        return meta;
    }
    if (!it->is_object()) {
        throw FormatError(QStringLiteral("\"meta\" must be an object or null"));
    }
    for (const auto& [key, value] : it->items()) {
        if (!value.is_string()) {
            throw FormatError(QStringLiteral("\"meta\" values must be strings"));
        }
        meta.insert(fromStd(key), fromStd(value.get<std::string>()));
    }
    return meta;
}

// The white space of the \s class of regular expressions.
bool isRegexSpace(char16_t c) {
    switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
        return true;
    default:
        // The remaining case is the run of width-specific spaces from U+2000 to U+200A, both ends
        // included.
        return c >= 0x2000 && c <= 0x200A;
    }
}

} // namespace

Json metaToJson(const MetaMap& meta) {
    Json object = Json::object();
    for (auto it = meta.begin(); it != meta.end(); ++it) {
        object[toStd(it.key())] = toStd(it.value());
    }
    return object;
}

Json ClipEntry::toJson() const {
    return Json{
        {"id", toStd(id)},
        {"hlc", toStd(hlc.packed())},
        {"type", toStd(clipTypeName(type))},
        {"contentHash", toStd(contentHash)},
        {"text", orNull(text)},
        {"blobRef", orNull(blobRef)},
        {"byteSize", byteSize},
        {"pinned", pinned},
        {"pinnedAt", orNull(pinnedAt)},
        {"deleted", deleted},
        {"deletedAt", orNull(deletedAt)},
        {"meta", metaToJson(meta)},
    };
}

ClipEntry ClipEntry::fromJson(const Json& object) {
    ClipEntry entry;
    entry.id = requireString(object, "id");
    entry.hlc = Hlc::parse(requireString(object, "hlc"));
    entry.type = clipTypeFromName(requireString(object, "type"));
    entry.contentHash = requireString(object, "contentHash");
    entry.text = optionalString(object, "text");
    entry.blobRef = optionalString(object, "blobRef");
    entry.byteSize = requireInt(object, "byteSize");
    entry.pinned = requireBool(object, "pinned");
    entry.pinnedAt = optionalInt(object, "pinnedAt");
    entry.deleted = requireBool(object, "deleted");
    entry.deletedAt = optionalInt(object, "deletedAt");
    entry.meta = metaFromJson(object);
    return entry;
}

// Marking an entry deleted drops its text but keeps the id, hash, blob reference and pin. Clearing
// the mark later on such a copy does not bring the text back. deletedAt is always replaced, so
// passing nothing clears it.
ClipEntry ClipEntry::copyWith(bool newDeleted, std::optional<std::int64_t> newDeletedAt) const {
    ClipEntry copy = *this;
    copy.deleted = newDeleted;
    copy.deletedAt = newDeletedAt;
    if (newDeleted) {
        copy.text.reset();
    }
    return copy;
}

QString ClipEntry::preview() const {
    if (type == ClipType::image) {
        return QStringLiteral("[图片 %1 bytes]").arg(byteSize);
    }
    const QString source = text.value_or(QString());
    QString collapsed;
    collapsed.reserve(std::min<qsizetype>(source.size(), kPreviewLength + 1));
    // White space is only remembered here and written as one space when a visible character
    // follows. That drops it at both ends: "  a \n b " becomes "a b".
    bool inSpace = false;
    for (const QChar c : source) {
        if (isRegexSpace(c.unicode())) {
            inSpace = true;
            continue;
        }
        if (inSpace && !collapsed.isEmpty()) {
            collapsed += u' ';
        }
        inSpace = false;
        collapsed += c;
        // One step may add a space and a character, so the length can pass the limit by two; the
        // cut below handles both cases. Stopping here avoids walking through a very long text.
        if (collapsed.size() > kPreviewLength) {
            break; // enough to know it will be cut
        }
    }
    if (collapsed.size() <= kPreviewLength) {
        return collapsed;
    }
    return collapsed.left(kPreviewLength) + QChar(0x2026);
}

QString ClipEntry::toString() const {
    return QStringLiteral("ClipEntry(%1, ClipType.%2, %3)").arg(id, clipTypeName(type), contentHash);
}

// Only the id counts, so copies of an entry that differ in other fields, such as the deleted mark,
// hash alike.
std::size_t qHash(const ClipEntry& entry, std::size_t seed) {
    return qHash(entry.id, seed);
}

} // namespace brindle
