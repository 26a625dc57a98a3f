// The JSON text of a message from a peer, decoded as the session decodes it; what the blob
// chunks' own reader takes must mean the same to the general JSON reader.
#include "FuzzInput.h"
#include "core/Json.h"
#include "protocol/BlobChunkMessage.h"
#include "protocol/ProtocolMessage.h"

#include <cstdlib>
#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = brindle::fuzz::text(data, size);
    try {
        brindle::ProtocolMessage::decodeText(text)->encode();
    } catch (const std::exception&) {
    }
    try {
        if (const auto chunk = brindle::BlobChunkMessage::fromCompactText(text)) {
            if (!(*chunk == *brindle::ProtocolMessage::decode(brindle::parseJson(text)))) {
                std::abort();
            }
        }
    } catch (const std::exception&) {
    }
    return 0;
}
