#include "platform/SecretMarker.h"

#include <gtest/gtest.h>

namespace brindle {
namespace {

// The password-manager hint is the marker type, and only the value "secret" marks content.
TEST(SecretMarkerTest, recognisesThePasswordManagerHint) {
    EXPECT_EQ(secretMarkerType(), QByteArray("x-kde-passwordManagerHint"));
    struct Case {
        const char* name;
        QByteArray value;
        bool secret;
    };
    const Case cases[] = {
        {"secret", QByteArray("secret"), true},
        {"another value", QByteArray("public"), false},
        {"empty", QByteArray(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isSecretMarker(c.value), c.secret);
    }
}

} // namespace
} // namespace brindle
