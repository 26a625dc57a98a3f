#include "platform/win32/DpapiFileStore.h"

#include "platform/win32/WideText.h"
#include "platform/win32/Win32Error.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <windows.h>

namespace brindle {
namespace {

const std::string key = "6a0c1f3e9b2d4a5c8e7f6a0c1f3e9b2d4a5c8e7f6a0c1f3e9b2d4a5c8e7f6a0c";

// A folder of the test's own in the user's temporary folder.
std::u16string testFolder() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    return reinterpret_cast<const char16_t*>(temp) + std::u16string(u"brindle-keys-") +
           fromUtf8(std::to_string(GetCurrentProcessId()));
}

class Win32DpapiStore : public testing::Test {
protected:
    ~Win32DpapiStore() override {
        DeleteFileW(wide(store.pathOf("kestrel.noise.privkey")));
        RemoveDirectoryW(wide(folder));
    }

    std::string fileBytes() const {
        std::ifstream in(toUtf8(store.pathOf("kestrel.noise.privkey")), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    const std::u16string folder = testFolder();
    const DpapiFileStore store{folder};
};

} // namespace

// Nothing stored yet reads as missing; a stored key reads back, and its file does not hold it
// in the clear.
TEST_F(Win32DpapiStore, AKeyGoesRoundSealed) {
    EXPECT_EQ(store.read("kestrel.noise.privkey"), std::nullopt);
    store.write("kestrel.noise.privkey", key);
    EXPECT_EQ(store.read("kestrel.noise.privkey"), key);
    EXPECT_EQ(fileBytes().find("6a0c1f3e"), std::string::npos);
    EXPECT_EQ(GetFileAttributesW(wide(store.pathOf("kestrel.noise.privkey") + u".tmp")),
              INVALID_FILE_ATTRIBUTES);
}

// A second write replaces the first.
TEST_F(Win32DpapiStore, AWriteReplacesTheKey) {
    store.write("kestrel.noise.privkey", "first");
    store.write("kestrel.noise.privkey", key);
    EXPECT_EQ(store.read("kestrel.noise.privkey"), key);
}

// A file that does not open for this user is an error, never a missing key: a missing key
// would make a new identity.
TEST_F(Win32DpapiStore, ADamagedFileIsAnError) {
    store.write("kestrel.noise.privkey", key);
    std::string bytes = fileBytes();
    bytes[bytes.size() / 2] ^= 0x55;
    std::ofstream(toUtf8(store.pathOf("kestrel.noise.privkey")), std::ios::binary | std::ios::trunc) << bytes;
    EXPECT_THROW(store.read("kestrel.noise.privkey"), Win32Error);
}

} // namespace brindle
