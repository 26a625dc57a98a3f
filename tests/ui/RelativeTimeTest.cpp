/*
 * Pins the wording of an entry's age on both sides of each change of unit, up to 30 days, where a
 * local date takes over.
 */
#include "ui/RelativeTime.h"

#include <QDateTime>
#include <gtest/gtest.h>

using namespace brindle;

TEST(RelativeTime, RoundsTowardZeroAtEachBoundary) {
    const std::int64_t now = QDateTime(QDate(2024, 6, 15), QTime(12, 0)).toMSecsSinceEpoch();
    const std::int64_t s = 1000;
    const std::int64_t m = 60 * s;
    const std::int64_t h = 60 * m;
    const std::int64_t d = 24 * h;
    // Ages round down, so 59 minutes 59 seconds is still "59m ago". The negative age is a time
    // five minutes in the future.
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "Just now"},
        {59 * s, "Just now"},
        {-5 * m, "Just now"},
        {60 * s, "1m ago"},
        {59 * m + 59 * s, "59m ago"},
        {60 * m, "1h ago"},
        {23 * h + 59 * m, "23h ago"},
        {24 * h, "1d ago"},
        {29 * d, "29d ago"},
        {29 * d + 23 * h, "29d ago"},
    };
    for (const auto& [age, text] : cases) {
        EXPECT_EQ(relativeTime(now, now - age), QString::fromUtf8(text)) << age;
    }
    const std::int64_t monthAgo = now - 30 * d;
    EXPECT_EQ(relativeTime(now, monthAgo),
              QDateTime::fromMSecsSinceEpoch(monthAgo).toString(QStringLiteral("yyyy-MM-dd")));
    // About 100 days back, with the date written out to pin the format itself.
    EXPECT_EQ(relativeTime(now, QDateTime(QDate(2024, 3, 7), QTime(10, 0)).toMSecsSinceEpoch()),
              QStringLiteral("2024-03-07"));
}
