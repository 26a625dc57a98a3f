/*
 * Carries one entry between JSON and memory: reading insists on an object under "e", and writing
 * adds the type tag.
 */
#include "protocol/ClipPushMessage.h"

#include "protocol/MessageFields.h"

namespace brindle {

ClipPushMessage::ClipPushMessage(Json entry) : entry(std::move(entry)) {}

ClipPushMessage ClipPushMessage::fromJson(const Json& object) {
    return ClipPushMessage(messageFields::requireObject(object, "e"));
}

Json ClipPushMessage::toJson() const {
    return Json{{"t", kType}, {"e", entry}};
}

} // namespace brindle
