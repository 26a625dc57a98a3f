#pragma once

#include "protocol/ProtocolMessage.h"

namespace brindle {

// One new or changed entry, pushed as it happens.
struct ClipPushMessage final : ProtocolMessage {
    static constexpr std::string_view kType = "clip";

    Json entry;

    explicit ClipPushMessage(Json entry);
    static ClipPushMessage fromJson(const Json& object);

    std::string_view type() const override { return kType; }
    Json toJson() const override;
};

} // namespace brindle
