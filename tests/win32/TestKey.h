#pragma once

#include <string>

namespace brindle::test {

// A registry key of the test's own under HKEY_CURRENT_USER, deleted with everything under it
// when this goes.
class TestKey {
public:
    TestKey();
    ~TestKey();
    TestKey(const TestKey&) = delete;
    TestKey& operator=(const TestKey&) = delete;

    // The key's path below HKEY_CURRENT_USER, or that of a key under it.
    std::u16string path(const std::u16string& below = {}) const;
    // Sets a REG_DWORD value, a type the string reader must refuse.
    void setDword(const std::u16string& below, const std::u16string& name, unsigned long value) const;

private:
    std::u16string _path;
};

} // namespace brindle::test
