#include "platform/AutoStartRule.h"

#include "TestKey.h"
#include "platform/win32/RunKeyEntry.h"

#include <gtest/gtest.h>

namespace brindle {
namespace {

const std::u16string executable = u"C:\\Program Files\\Brindle\\brindle.exe";
const std::u16string quoted = u"\"C:\\Program Files\\Brindle\\brindle.exe\"";

// The Run key entry, counting what the rule asks of it.
class CountingEntry {
public:
    explicit CountingEntry(RunKeyEntry& entry) : _entry(entry) {}

    std::optional<std::u16string> read() const { return _entry.read(); }
    void write(const std::u16string& value) {
        ++writes;
        _entry.write(value);
    }
    void remove() {
        ++removes;
        _entry.remove();
    }
    std::u16string wantedFor(const std::u16string& path) const { return _entry.wantedFor(path); }

    int writes = 0;
    int removes = 0;

private:
    RunKeyEntry& _entry;
};

struct RuleCase {
    const char* name;
    std::optional<std::u16string> before;
    bool enabled;
    std::optional<std::u16string> after;
    int writes;
    int removes;
};

void PrintTo(const RuleCase& c, std::ostream* out) {
    *out << c.name;
}

class Win32AutoStartRule : public testing::TestWithParam<RuleCase> {};

} // namespace

// The rule on a Run key of the test's own: written when missing or different, left alone when
// equal, removed when off, and nothing done when off with no entry.
TEST_P(Win32AutoStartRule, BringsTheRunKeyInLine) {
    const RuleCase& c = GetParam();
    const test::TestKey key;
    RunKeyEntry entry(key.path(u"Run"));
    if (c.before) {
        regWriteString(RegistryRoot::currentUser, key.path(u"Run"), u"Brindle", *c.before);
    }
    CountingEntry counting(entry);
    applyAutoStartRule(c.enabled, counting, executable);
    EXPECT_EQ(entry.read(), c.after);
    EXPECT_EQ(counting.writes, c.writes);
    EXPECT_EQ(counting.removes, c.removes);
}

INSTANTIATE_TEST_SUITE_P(Cases, Win32AutoStartRule,
                         testing::Values(RuleCase{"missing", std::nullopt, true, quoted, 1, 0},
                                         RuleCase{"equal", quoted, true, quoted, 0, 0},
                                         RuleCase{"unquoted", executable, true, quoted, 1, 0},
                                         RuleCase{"differentPath", u"\"D:\\Old\\brindle.exe\"", true, quoted,
                                                  1, 0},
                                         RuleCase{"off", quoted, false, std::nullopt, 0, 1},
                                         RuleCase{"offAndMissing", std::nullopt, false, std::nullopt, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// The program's own entry is the value "Brindle" under the current user's Run key (the Run key
// of this test's Wine prefix).
TEST(Win32RunKeyEntry, IsTheBrindleValueOfTheRunKey) {
    RunKeyEntry entry;
    applyAutoStartRule(true, entry, executable);
    EXPECT_EQ(regReadString(RegistryRoot::currentUser, u"Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                            u"Brindle"),
              quoted);
    applyAutoStartRule(false, entry, executable);
    EXPECT_EQ(entry.read(), std::nullopt);
}

} // namespace brindle
