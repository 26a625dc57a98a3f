// The JSON text of a message from a peer, decoded as the session decodes it.
#include "FuzzInput.h"
#include "core/Json.h"
#include "protocol/ProtocolMessage.h"

#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const brindle::Json object = brindle::parseJson(brindle::fuzz::text(data, size));
        if (object.is_object()) {
            brindle::ProtocolMessage::decode(object)->encode();
        }
    } catch (const std::exception&) {
    }
    return 0;
}
