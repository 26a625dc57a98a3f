#pragma once

#include "protocol/ProtocolMessage.h"

#include <QString>

namespace brindle {

// Closes a blob transfer; the receiver then checks the whole content against the announced hash.
struct BlobEndMessage final : ProtocolMessage {
    static constexpr std::string_view kType = "blob-end";

    QString ref;

    explicit BlobEndMessage(QString ref);
    static BlobEndMessage fromJson(const Json& object);

    std::string_view type() const override { return kType; }
    Json toJson() const override;
};

} // namespace brindle
