#pragma once

#include "platform/win32/Registry.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace brindle {

// The serial number of the volume C:\; none when the system does not tell it.
std::optional<std::uint32_t> systemVolumeSerial();

// Where the hardware description comes from: the system's own places, or a test's.
struct MachineSources {
    RegistryRoot root = RegistryRoot::localMachine;
    std::u16string processorKey = u"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0";
    std::u16string biosKey = u"HARDWARE\\DESCRIPTION\\System\\BIOS";
    std::function<std::optional<std::uint32_t>()> volumeSerial = systemVolumeSerial;
};

// "cpu|disk|board" in UTF-8: the processor's identifier (or its name), the volume serial as 8
// upper-case hex digits and the board's product (or the system's); NOCPU, NODISK and NOBOARD
// stand in for what is missing.
std::string machineDescription(const MachineSources& sources = {});

// This computer as 16 upper-case hex digits: the start of the SHA-256 of its description.
std::string windowsMachineCode(const MachineSources& sources = {});

} // namespace brindle
