/*
 * Carries a batch of entries as an array of JSON objects under "es", leaving the contents of each
 * entry uninterpreted here.
 */
#include "protocol/SyncEntriesMessage.h"

#include "protocol/MessageFields.h"

namespace brindle {

SyncEntriesMessage::SyncEntriesMessage(std::vector<Json> entries) : entries(std::move(entries)) {}

SyncEntriesMessage SyncEntriesMessage::fromJson(const Json& object) {
    return SyncEntriesMessage(messageFields::requireObjectArray(object, "es"));
}

Json SyncEntriesMessage::toJson() const {
    return Json{{"t", kType}, {"es", messageFields::toJsonArray(entries)}};
}

} // namespace brindle
