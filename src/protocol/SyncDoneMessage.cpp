/*
 * Encodes the "done" message and creates its shared instance on the first call; C++ makes that
 * initialisation thread-safe.
 */
#include "protocol/SyncDoneMessage.h"

namespace brindle {

std::shared_ptr<const SyncDoneMessage> SyncDoneMessage::instance() {
    static const auto shared = std::make_shared<const SyncDoneMessage>();
    return shared;
}

Json SyncDoneMessage::toJson() const {
    return Json{{"t", kType}};
}

} // namespace brindle
