// An entry as a peer sends it in a batch or a push.
#include "FuzzInput.h"
#include "core/ClipEntry.h"
#include "core/Json.h"

#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const brindle::Json object = brindle::parseJson(brindle::fuzz::text(data, size));
        brindle::ClipEntry::fromJson(object).toJson();
    } catch (const std::exception&) {
    }
    return 0;
}
