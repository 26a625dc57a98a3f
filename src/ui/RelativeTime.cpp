/*
 * Turns the age of an entry into a short label, using whole units rounded down.
 */
#include "ui/RelativeTime.h"

#include <QDateTime>

namespace brindle {

QString relativeTime(std::int64_t nowMs, std::int64_t createdMs) {
    const std::int64_t ageMs = nowMs - createdMs;
    const std::int64_t minutes = ageMs / 60'000;
    // A creation time in the future gives a negative age and also lands here.
    if (minutes < 1) {
        return QStringLiteral("Just now");
    }
    if (minutes < 60) {
        return QStringLiteral("%1m ago").arg(minutes);
    }
    // Division truncates: 119 minutes reads "1h ago".
    if (minutes < 24 * 60) {
        return QStringLiteral("%1h ago").arg(minutes / 60);
    }
    if (minutes < 30 * 24 * 60) {
        return QStringLiteral("%1d ago").arg(minutes / (24 * 60));
    }
    return QDateTime::fromMSecsSinceEpoch(createdMs).date().toString(QStringLiteral("yyyy-MM-dd"));
}

} // namespace brindle
