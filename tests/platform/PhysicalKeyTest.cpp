/*
 * Checks physicalKeyFor against a table of key names and expected codes, one test run per row.
 * Names that must be refused expect an empty optional.
 */
#include "platform/GlobalHotkey.h"

#include <gtest/gtest.h>
#include <optional>

namespace brindle {
namespace {

// An empty physical means the name must be refused, not mapped to zero.
struct KeyCase {
    const char* key;
    std::optional<PhysicalKey> physical;
};

class PhysicalKeyTable : public ::testing::TestWithParam<KeyCase> {};

// Each hotkey key maps to its USB HID keyboard usage; anything else has no physical key.
TEST_P(PhysicalKeyTable, MapsKeyToHidUsage) {
    EXPECT_EQ(physicalKeyFor(QString::fromLatin1(GetParam().key)), GetParam().physical);
}

// Codes run in sequence within a group: A is 0x70004, so Z, 25 further on, is 0x7001D. "@" and "["
// are the characters just outside A to Z, as F0 and F13 are just outside F1 to F12.
INSTANTIATE_TEST_SUITE_P(
    Keys, PhysicalKeyTable,
    ::testing::Values(KeyCase{"A", 0x70004}, KeyCase{"V", 0x70019}, KeyCase{"Z", 0x7001D},
                      KeyCase{"F1", 0x7003A}, KeyCase{"F9", 0x70042}, KeyCase{"F10", 0x70043},
                      KeyCase{"F12", 0x70045}, KeyCase{"a", std::nullopt}, KeyCase{"F0", std::nullopt},
                      KeyCase{"F13", std::nullopt}, KeyCase{"F01", std::nullopt},
                      KeyCase{"F1\n", std::nullopt}, KeyCase{"AB", std::nullopt}, KeyCase{"1", std::nullopt},
                      KeyCase{"", std::nullopt}, KeyCase{"@", std::nullopt}, KeyCase{"[", std::nullopt}));

} // namespace
} // namespace brindle
