#pragma once

#include "protocol/ProtocolMessage.h"

#include <QByteArray>
#include <QString>

namespace brindle {

// One piece of a blob transfer. `bytes` are the raw content; on the wire they are Base64.
struct BlobChunkMessage final : ProtocolMessage {
    static constexpr std::string_view kType = "blob-chunk";

    QString ref;
    std::int64_t seq = 0;
    QByteArray bytes;

    BlobChunkMessage(QString ref, std::int64_t seq, QByteArray bytes);
    // Also throws FormatError when "d" is not valid Base64.
    static BlobChunkMessage fromJson(const Json& object);

    std::string_view type() const override { return kType; }
    Json toJson() const override;
};

} // namespace brindle
