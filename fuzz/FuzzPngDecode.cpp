// A PNG from a clipboard, a peer or a damaged image file.
#include "FuzzInput.h"
#include "platform/PngCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    brindle::decodePng(brindle::fuzz::bytes(data, size));
    return 0;
}
