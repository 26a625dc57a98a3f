/*
 * Carries the requested IDs as an array of strings under "ids", keeping them as a QStringList
 * between decoding and encoding.
 */
#include "protocol/SyncRequestMessage.h"

#include "protocol/MessageFields.h"

namespace brindle {

SyncRequestMessage::SyncRequestMessage(QStringList ids) : ids(std::move(ids)) {}

SyncRequestMessage SyncRequestMessage::fromJson(const Json& object) {
    return SyncRequestMessage(messageFields::requireStringArray(object, "ids"));
}

Json SyncRequestMessage::toJson() const {
    return Json{{"t", kType}, {"ids", messageFields::toJsonArray(ids)}};
}

} // namespace brindle
