// The relay's signalling messages: what the relay server reads from devices, and what a device
// reads from the relay on its signalling and data connections.
#include "FuzzInput.h"
#include "core/Json.h"
#include "relay/RelayRequest.h"
#include "sync/RelaySignal.h"

#include <cstdlib>
#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (const auto request = brindle::RelayRequest::parse(brindle::fuzz::bytes(data, size))) {
        if (request->kind == brindle::RelayRequest::Kind::registration && request->id.isEmpty()) {
            std::abort();
        }
    }
    brindle::parseRelaySignal(brindle::fuzz::qtext(data, size));
    try {
        brindle::parseDialAnswer(brindle::parseJson(brindle::fuzz::text(data, size)));
    } catch (const std::exception&) {
    }
    return 0;
}
