#include "platform/win32/MachineCode.h"

#include "TestKey.h"

#include <gtest/gtest.h>
#include <map>

namespace brindle {
namespace {

using Values = std::map<std::u16string, std::u16string>;

struct DescriptionCase {
    const char* name;
    Values processor;
    Values bios;
    std::optional<std::uint32_t> serial;
    std::string description;
};

void PrintTo(const DescriptionCase& c, std::ostream* out) {
    *out << c.name;
}

// Fixed hardware values in a key of the test's own, and a fixed volume serial.
class MachineFixture {
public:
    MachineFixture(const Values& processor, const Values& bios, std::optional<std::uint32_t> serial) {
        sources.root = RegistryRoot::currentUser;
        sources.processorKey = key.path(u"CentralProcessor\\0");
        sources.biosKey = key.path(u"BIOS");
        sources.volumeSerial = [serial] { return serial; };
        // Both keys exist, empty or not, as on a real machine.
        regWriteString(RegistryRoot::currentUser, sources.processorKey, u"Unrelated", u"x");
        regWriteString(RegistryRoot::currentUser, sources.biosKey, u"Unrelated", u"x");
        for (const auto& [name, value] : processor) {
            regWriteString(RegistryRoot::currentUser, sources.processorKey, name, value);
        }
        for (const auto& [name, value] : bios) {
            regWriteString(RegistryRoot::currentUser, sources.biosKey, name, value);
        }
    }

    test::TestKey key;
    MachineSources sources;
};

const Values intelCpu{{u"Identifier", u"Intel64 Family 6 Model 158 Stepping 10, GenuineIntel"},
                      {u"ProcessorNameString", u"Intel(R) Core(TM) i7-8700K"}};
const Values board{{u"BaseBoardProduct", u"Z390 AORUS"}, {u"SystemProductName", u"System Product Name"}};

class Win32MachineDescription : public testing::TestWithParam<DescriptionCase> {};

} // namespace

// Each part of the description falls back to the next source only when its value is missing.
TEST_P(Win32MachineDescription, TakesTheFirstPresentSource) {
    const DescriptionCase& c = GetParam();
    const MachineFixture machine(c.processor, c.bios, c.serial);
    EXPECT_EQ(machineDescription(machine.sources), c.description);
}

INSTANTIATE_TEST_SUITE_P(Cases, Win32MachineDescription,
                         testing::Values(
                             DescriptionCase{
                                 "everything", intelCpu, board, 0x1A2B3C4D,
                                 "Intel64 Family 6 Model 158 Stepping 10, GenuineIntel|1A2B3C4D|Z390 AORUS"},
                             DescriptionCase{"namesOnly",
                                             {{u"ProcessorNameString", u" AMD Ryzen 7 5800X "}},
                                             {{u"SystemProductName", u"Latitude 7420"}},
                                             0xABC,
                                             "AMD Ryzen 7 5800X|00000ABC|Latitude 7420"},
                             DescriptionCase{"nothing", {}, {}, std::nullopt, "NOCPU|NODISK|NOBOARD"},
                             DescriptionCase{"blankIsPresent",
                                             {{u"Identifier", u"  "}, {u"ProcessorNameString", u"named"}},
                                             board,
                                             0,
                                             "|00000000|Z390 AORUS"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The code is the first 16 hex digits of the description's SHA-256, upper case.
TEST(Win32MachineCode, IsTheStartOfTheDescriptionsHash) {
    const MachineFixture machine(intelCpu, board, 0x1A2B3C4D);
    EXPECT_EQ(windowsMachineCode(machine.sources), "A88673D70078873E");
}

// On the machine itself (Wine's description of it) the code is 16 upper-case hex digits, the
// same each time.
TEST(Win32MachineCode, OfThisMachineIsStable) {
    const std::string code = windowsMachineCode();
    EXPECT_EQ(code.size(), 16u);
    EXPECT_EQ(code.find_first_not_of("0123456789ABCDEF"), std::string::npos) << code;
    EXPECT_EQ(windowsMachineCode(), code);
    EXPECT_TRUE(systemVolumeSerial().has_value());
}

} // namespace brindle
