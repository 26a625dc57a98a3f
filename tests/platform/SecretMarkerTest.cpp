#include "platform/SecretMarker.h"

#include <QMimeData>

#include <gtest/gtest.h>

namespace brindle {
namespace {

// Only the password-manager hint with the value "secret" marks content as secret.
TEST(SecretMarkerTest, recognisesThePasswordManagerHint) {
    struct Case {
        const char* name;
        std::optional<QByteArray> hint;
        bool secret;
    };
    const Case cases[] = {
        {"no hint", std::nullopt, false},
        {"hint secret", QByteArray("secret"), true},
        {"hint with another value", QByteArray("public"), false},
        {"empty hint", QByteArray(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QMimeData mime;
        mime.setText(QStringLiteral("hunter2"));
        if (c.hint) {
            mime.setData(QStringLiteral("x-kde-passwordManagerHint"), *c.hint);
        }
        EXPECT_EQ(isSecretMarked(mime), c.secret);
    }
}

} // namespace
} // namespace brindle
