// A device-independent bitmap from the clipboard of another program, turned into a PNG.
#include "FuzzInput.h"
#include "platform/DibConversion.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    brindle::dibToPng(brindle::fuzz::bytes(data, size));
    return 0;
}
