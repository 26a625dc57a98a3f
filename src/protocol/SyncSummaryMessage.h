#pragma once

#include "protocol/ProtocolMessage.h"

#include <QStringList>

namespace brindle {

// What the sender holds: IDs of its live entries and of its tombstones.
struct SyncSummaryMessage final : ProtocolMessage {
    static constexpr std::string_view kType = "summary";

    QStringList live;
    QStringList tomb;

    SyncSummaryMessage(QStringList live, QStringList tomb);
    static SyncSummaryMessage fromJson(const Json& object);

    std::string_view type() const override { return kType; }
    Json toJson() const override;
};

} // namespace brindle
