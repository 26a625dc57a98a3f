// A hotkey as the settings file spells it. Whatever is read must be a hotkey the program can
// register and spell again the same way.
#include "FuzzInput.h"
#include "core/HotkeySpec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const brindle::HotkeySpec fallback;
    const brindle::HotkeySpec spec = brindle::HotkeySpec::parse(brindle::fuzz::qtext(data, size), fallback);
    if (!spec.isValid() || brindle::HotkeySpec::parse(spec.label(), fallback).label() != spec.label()) {
        __builtin_trap();
    }
    return 0;
}
