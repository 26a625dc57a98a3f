// A hybrid-clock stamp in its text form, as stored and as peers send it. What parses must
// survive its own round trip, or stored order and peers' order would differ.
#include "FuzzInput.h"
#include "core/Hlc.h"

#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    brindle::Hlc stamp;
    try {
        stamp = brindle::Hlc::parse(brindle::fuzz::qtext(data, size));
    } catch (const std::exception&) {
        return 0;
    }
    if (!(brindle::Hlc::parse(stamp.packed()) == stamp) ||
        stamp.packed() != brindle::Hlc::parse(stamp.packed()).packed()) {
        __builtin_trap();
    }
    return 0;
}
