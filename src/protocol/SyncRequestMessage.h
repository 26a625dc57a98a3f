#pragma once

#include "protocol/ProtocolMessage.h"

#include <QStringList>

namespace brindle {

// Asks the receiver to send the entries with these IDs.
struct SyncRequestMessage final : ProtocolMessage {
    static constexpr std::string_view kType = "request";

    QStringList ids;

    explicit SyncRequestMessage(QStringList ids);
    static SyncRequestMessage fromJson(const Json& object);

    std::string_view type() const override { return kType; }
    Json toJson() const override;
};

} // namespace brindle
