/*
 * Converts the closing message of a transfer to and from JSON, with the ref as its single field
 * besides the type.
 */
#include "protocol/BlobEndMessage.h"

namespace brindle {

BlobEndMessage::BlobEndMessage(QString ref) : ref(std::move(ref)) {}

BlobEndMessage BlobEndMessage::fromJson(const Json& object) {
    return BlobEndMessage(requireString(object, "ref"));
}

Json BlobEndMessage::toJson() const {
    return Json{{"t", kType}, {"ref", toStd(ref)}};
}

} // namespace brindle
