/*
 * Carries the two ID lists to and from JSON under the same keys, live and tomb; fromJson does not
 * look at "t", so the caller must have picked this class by type already.
 */
#include "protocol/SyncSummaryMessage.h"

#include "protocol/MessageFields.h"

namespace brindle {

SyncSummaryMessage::SyncSummaryMessage(QStringList live, QStringList tomb)
    : live(std::move(live)), tomb(std::move(tomb)) {}

SyncSummaryMessage SyncSummaryMessage::fromJson(const Json& object) {
    return SyncSummaryMessage(messageFields::requireStringArray(object, "live"),
                              messageFields::requireStringArray(object, "tomb"));
}

Json SyncSummaryMessage::toJson() const {
    return Json{
        {"t", kType}, {"live", messageFields::toJsonArray(live)}, {"tomb", messageFields::toJsonArray(tomb)}};
}

} // namespace brindle
