#pragma once

#include "core/Json.h"

#include <memory>
#include <string>
#include <string_view>

namespace brindle {

class ProtocolMessage;
// Decoded messages are shared: "done" is one instance for everyone.
using ProtocolMessagePtr = std::shared_ptr<const ProtocolMessage>;

// One application message of an encrypted session: a JSON object whose "t" names its kind.
class ProtocolMessage {
public:
    virtual ~ProtocolMessage() = default;

    // The "t" value of this kind.
    virtual std::string_view type() const = 0;
    // The members in wire order, "t" first.
    virtual Json toJson() const = 0;
    // Compact JSON text of toJson() (UTF-8).
    virtual std::string encode() const;

    // Builds the message that `object` describes. Throws FormatError for an unknown or missing
    // "t" and for a required member that is missing, null or of another JSON type.
    static ProtocolMessagePtr decode(const Json& object);
    // The same from JSON text; also throws FormatError for text that is not a JSON object.
    static ProtocolMessagePtr decodeText(std::string_view text);

    // Messages are equal when they are of one kind and have the same wire form.
    friend bool operator==(const ProtocolMessage& a, const ProtocolMessage& b);

protected:
    ProtocolMessage() = default;
    ProtocolMessage(const ProtocolMessage&) = default;
    ProtocolMessage& operator=(const ProtocolMessage&) = default;
};

} // namespace brindle
