/*
 * Gives each test a registry key named after its suite and test, and deletes the whole tree when
 * the object is made and when it goes.
 */
#include "TestKey.h"

#include "platform/win32/WideText.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace brindle::test {

TestKey::TestKey() {
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "." + test->name();
    _path = u"Software\\BrindleTests\\" + fromUtf8(name);
    // Clears what a run that never reached the destructor left behind.
    RegDeleteTreeW(HKEY_CURRENT_USER, wide(_path));
}

TestKey::~TestKey() {
    RegDeleteTreeW(HKEY_CURRENT_USER, wide(_path));
}

std::u16string TestKey::path(const std::u16string& below) const {
    return below.empty() ? _path : _path + u"\\" + below;
}

void TestKey::setDword(const std::u16string& below, const std::u16string& name, unsigned long value) const {
    const DWORD data = value;
    // ASSERT_EQ returns from the function, which therefore has to be void.
    ASSERT_EQ(
        RegSetKeyValueW(HKEY_CURRENT_USER, wide(path(below)), wide(name), REG_DWORD, &data, sizeof data),
        ERROR_SUCCESS);
}

} // namespace brindle::test
