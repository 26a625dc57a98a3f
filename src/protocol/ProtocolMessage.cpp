/*
 * Converts protocol messages to and from JSON. decodeText first offers the text to the blob chunk
 * shortcut, then parses it and passes the object to decode. That looks up "t" in a table of kinds
 * and calls the matching decoder, while encoding goes through the virtual toJson.
 */
#include "protocol/ProtocolMessage.h"

#include "core/Errors.h"
#include "protocol/BlobChunkMessage.h"
#include "protocol/BlobEndMessage.h"
#include "protocol/BlobStartMessage.h"
#include "protocol/ClipPushMessage.h"
#include "protocol/HelloMessage.h"
#include "protocol/SyncDoneMessage.h"
#include "protocol/SyncEntriesMessage.h"
#include "protocol/SyncRequestMessage.h"
#include "protocol/SyncSummaryMessage.h"

namespace brindle {
namespace {

template <typename Message> ProtocolMessagePtr make(const Json& object) {
    return std::make_shared<const Message>(Message::fromJson(object));
}

struct Kind {
    std::string_view type;
    ProtocolMessagePtr (*decode)(const Json&);
};

// The first entry with a matching type wins, so each type string must be unique. decode rejects a
// kind that is not listed here, even if it can be encoded.
const Kind kKinds[] = {
    {HelloMessage::kType, &make<HelloMessage>},
    {SyncSummaryMessage::kType, &make<SyncSummaryMessage>},
    {SyncRequestMessage::kType, &make<SyncRequestMessage>},
    {SyncEntriesMessage::kType, &make<SyncEntriesMessage>},
    {SyncDoneMessage::kType, [](const Json&) -> ProtocolMessagePtr { return SyncDoneMessage::instance(); }},
    {ClipPushMessage::kType, &make<ClipPushMessage>},
    {BlobStartMessage::kType, &make<BlobStartMessage>},
    {BlobChunkMessage::kType, &make<BlobChunkMessage>},
    {BlobEndMessage::kType, &make<BlobEndMessage>},
};

} // namespace

std::string ProtocolMessage::encode() const {
    return dumpJson(toJson());
}

ProtocolMessagePtr ProtocolMessage::decode(const Json& object) {
    if (!object.is_object()) {
        throw FormatError(QStringLiteral("expected a JSON object"));
    }
    const auto it = object.find("t");
    // A missing "t" becomes JSON null, so it reaches the same error as a "t" of the wrong type.
    const Json type = it == object.end() ? Json() : *it;
    if (type.is_string()) {
        const std::string& name = type.get_ref<const std::string&>();
        for (const Kind& kind : kKinds) {
            if (kind.type == name) {
                return kind.decode(object);
            }
        }
    }
    // A string is shown without quotes and other values as JSON: "x" is reported as x, 5 as 5 and
    // a missing "t" as null.
    const std::string text = type.is_string() ? type.get<std::string>() : dumpJson(type);
    throw FormatError(QStringLiteral("unknown protocol message type: ") + fromStd(text));
}

ProtocolMessagePtr ProtocolMessage::decodeText(std::string_view text) {
    // Blob chunks are nearly all of a transfer's bytes: their usual form skips the general parser.
    if (auto chunk = BlobChunkMessage::fromCompactText(text)) {
        return std::make_shared<const BlobChunkMessage>(std::move(*chunk));
    }
    const Json object = parseJson(text);
    if (!object.is_object()) {
        throw FormatError(QStringLiteral("message is not a JSON object"));
    }
    return decode(object);
}

bool operator==(const ProtocolMessage& a, const ProtocolMessage& b) {
    // The kind is compared first, so both JSON objects are built only for messages of one kind.
    return a.type() == b.type() && a.toJson() == b.toJson();
}

} // namespace brindle
