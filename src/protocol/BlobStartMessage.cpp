/*
 * Converts the opening message of a blob transfer to and from JSON.
 */
#include "protocol/BlobStartMessage.h"

namespace brindle {

BlobStartMessage::BlobStartMessage(QString ref, QString sha, std::int64_t size, QString kind,
                                   std::int64_t offset)
    : ref(std::move(ref)), sha(std::move(sha)), size(size), kind(std::move(kind)), offset(offset) {}

// The ref, hash and size are required, while a missing "k" reads as "png" and a missing "off" as
// 0, a transfer from the beginning.
BlobStartMessage BlobStartMessage::fromJson(const Json& object) {
    return BlobStartMessage(requireString(object, "ref"), requireString(object, "sha"),
                            requireInt(object, "size"), optionalString(object, "k").value_or(kPng),
                            optionalInt(object, "off").value_or(0));
}

// The kind is written even when it is the default.
Json BlobStartMessage::toJson() const {
    Json json{{"t", kType}, {"ref", toStd(ref)}, {"sha", toStd(sha)}, {"size", size}, {"k", toStd(kind)}};
    // Peers read a missing offset as 0, so 0 is never written.
    if (offset > 0) {
        json["off"] = offset;
    }
    return json;
}

} // namespace brindle
