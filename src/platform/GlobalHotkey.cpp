/*
 * Maps the names of letter and function keys to USB HID usages by offsetting from the first key of
 * each run: "C" gives 0x070006 and "F12" gives 0x070045.
 */
#include "platform/GlobalHotkey.h"

#include <QRegularExpression>

namespace brindle {

std::optional<PhysicalKey> physicalKeyFor(const QString& key) {
    if (key.size() == 1 && key[0] >= QLatin1Char('A') && key[0] <= QLatin1Char('Z')) {
        return hidKeyboardPage + hidUsageA + PhysicalKey(key[0].unicode() - 'A');
    }
    static const QRegularExpression functionKey(
        QRegularExpression::anchoredPattern(QStringLiteral("F([1-9]|1[0-2])")));
    const auto match = functionKey.match(key);
    if (match.hasMatch()) {
        return hidKeyboardPage + hidUsageF1 + PhysicalKey(match.captured(1).toUInt() - 1);
    }
    return std::nullopt;
}

} // namespace brindle
