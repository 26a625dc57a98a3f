#pragma once

#include "protocol/ProtocolMessage.h"

#include <QByteArray>
#include <QString>
#include <optional>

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
    // Reads the text that encode() writes without a JSON parser; none for any other text, which
    // the general parser then reads. Throws FormatError when "d" is not valid Base64.
    static std::optional<BlobChunkMessage> fromCompactText(std::string_view text);

    std::string_view type() const override { return kType; }
    Json toJson() const override;
    // The text of toJson(), written directly: a JSON writer escapes the Base64 byte by byte.
    std::string encode() const override;
};

} // namespace brindle
