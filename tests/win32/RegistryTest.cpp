#include "platform/win32/Registry.h"

#include "TestKey.h"

#include <gtest/gtest.h>

namespace brindle {
namespace {

constexpr auto user = RegistryRoot::currentUser;

} // namespace

// A written value reads back trimmed of white space; the key is created on the way.
TEST(Win32Registry, AStringGoesRoundTrimmed) {
    const test::TestKey key;
    regWriteString(user, key.path(u"new\\deeper"), u"Value",
                   u"  \"C:\\Program Files\\Brindle\\brindle.exe\"\t");
    EXPECT_EQ(regReadString(user, key.path(u"new\\deeper"), u"Value"),
              std::u16string(u"\"C:\\Program Files\\Brindle\\brindle.exe\""));
}

// A value of only white space is there, and empty: it does not read as missing.
TEST(Win32Registry, ABlankValueIsPresentAndEmpty) {
    const test::TestKey key;
    regWriteString(user, key.path(), u"Blank", u"   ");
    EXPECT_EQ(regReadString(user, key.path(), u"Blank"), std::u16string());
}

// A missing key or value, a value of another type, and one too long for the reader's buffer
// (512 characters and more) all read as missing; 511 characters still read.
TEST(Win32Registry, WhatCannotBeReadIsMissing) {
    const test::TestKey key;
    regWriteString(user, key.path(), u"Longest", std::u16string(511, u'x'));
    regWriteString(user, key.path(), u"TooLong", std::u16string(512, u'x'));
    key.setDword({}, u"Number", 7);
    EXPECT_EQ(regReadString(user, key.path(), u"Longest"), std::u16string(511, u'x'));
    EXPECT_EQ(regReadString(user, key.path(), u"TooLong"), std::nullopt);
    EXPECT_EQ(regReadString(user, key.path(), u"Number"), std::nullopt);
    EXPECT_EQ(regReadString(user, key.path(), u"Absent"), std::nullopt);
    EXPECT_EQ(regReadString(user, key.path(u"absent"), u"Value"), std::nullopt);
}

// A deleted value is gone and its neighbours stay; deleting what is not there does nothing.
TEST(Win32Registry, DeleteRemovesOneValue) {
    const test::TestKey key;
    regWriteString(user, key.path(), u"Gone", u"a");
    regWriteString(user, key.path(), u"Kept", u"b");
    regDeleteValue(user, key.path(), u"Gone");
    regDeleteValue(user, key.path(), u"Gone");
    regDeleteValue(user, key.path(u"absent"), u"Gone");
    EXPECT_EQ(regReadString(user, key.path(), u"Gone"), std::nullopt);
    EXPECT_EQ(regReadString(user, key.path(), u"Kept"), std::u16string(u"b"));
}

} // namespace brindle
