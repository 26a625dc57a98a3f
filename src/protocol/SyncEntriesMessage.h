#pragma once

#include "protocol/ProtocolMessage.h"

#include <vector>

namespace brindle {

// A batch of entries in their JSON object form; the receiver turns them into ClipEntry values.
struct SyncEntriesMessage final : ProtocolMessage {
    static constexpr std::string_view kType = "entries";

    std::vector<Json> entries;

    explicit SyncEntriesMessage(std::vector<Json> entries);
    static SyncEntriesMessage fromJson(const Json& object);

    std::string_view type() const override { return kType; }
    Json toJson() const override;
};

} // namespace brindle
