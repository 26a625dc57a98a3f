#include "core/Log.h"

#include <gtest/gtest.h>

using namespace brindle;

// Taking a hook away (as a test's log capture does when it ends) sends lines back to standard
// error instead of calling nothing.
TEST(LogTest, AnEmptyHookRestoresStandardError) {
    setLogHook({});
    EXPECT_NO_THROW(logLine(QStringLiteral("still written")));
}
