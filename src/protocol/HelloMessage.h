#pragma once

#include "protocol/ProtocolMessage.h"

#include <QString>

namespace brindle {

// Part of the message set for compatibility; identities really travel inside the handshake.
struct HelloMessage final : ProtocolMessage {
    static constexpr std::string_view kType = "hello";

    QString id;
    QString name;
    std::int64_t version = 0;

    HelloMessage(QString id, QString name, std::int64_t version);
    static HelloMessage fromJson(const Json& object);

    std::string_view type() const override { return kType; }
    Json toJson() const override;
};

} // namespace brindle
