#pragma once

#include "protocol/ProtocolMessage.h"

namespace brindle {

// Ends a push of entries. Stateless, so decoding hands out one shared instance.
struct SyncDoneMessage final : ProtocolMessage {
    static constexpr std::string_view kType = "done";

    static std::shared_ptr<const SyncDoneMessage> instance();

    std::string_view type() const override { return kType; }
    Json toJson() const override;
};

} // namespace brindle
