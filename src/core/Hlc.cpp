/*
 * Orders events across devices by wall time, then a counter, then the node id. tick() gives the
 * stamp for a local event and tickReceive() the one after seeing a remote stamp; both results sort
 * after their inputs even if the clock stands still or runs back. packed() and parse() turn stamps
 * into text and back.
 */
#include "core/Hlc.h"

#include "core/Errors.h"

#include <QHash>
#include <algorithm>
#include <charconv>

namespace brindle {
namespace {

bool isLineTerminator(QChar c) {
    return c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029);
}

// Reads a run of ASCII digits starting at `pos` up to the next colon; false when the run is
// empty, holds anything else or does not fit a signed 64-bit integer.
bool readNumber(const QString& text, qsizetype& pos, std::int64_t& out) {
    const qsizetype start = pos;
    std::string digits;
    while (pos < text.size() && text[pos] >= u'0' && text[pos] <= u'9') {
        digits.push_back(char(text[pos].unicode()));
        ++pos;
    }
    if (pos == start || pos >= text.size() || text[pos] != u':') {
        return false;
    }
    ++pos;
    // Digits alone may still be too large: 9223372036854775808 is reported as out of range here
    // and refused.
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
    return error == std::errc() && end == digits.data() + digits.size();
}

} // namespace

Hlc Hlc::now(const QString& nodeId, std::int64_t nowMs) {
    // A clock before 1970 counts as 0, because parse() accepts no minus sign.
    return Hlc{std::max<std::int64_t>(0, nowMs), 0, nodeId};
}

Hlc Hlc::parse(const QString& text) {
    Hlc hlc;
    qsizetype pos = 0;
    // The node id is all that follows the second colon. It must not be empty but may hold colons:
    // "5:2:a:b" gives 5, 2 and "a:b".
    const bool ok = readNumber(text, pos, hlc.physical) && readNumber(text, pos, hlc.counter) &&
                    pos < text.size() && std::none_of(text.begin() + pos, text.end(), isLineTerminator);
    if (!ok) {
        throw FormatError(QStringLiteral("bad Hlc: ") + text);
    }
    hlc.nodeId = text.mid(pos);
    return hlc;
}

Hlc Hlc::tick(std::int64_t nowMs) const {
    // From time 100 and counter 3, a clock at 101 gives 101 and 0, while one at 90 gives 100 and
    // 4.
    if (nowMs > physical) {
        return Hlc{nowMs, 0, nodeId};
    }
    return Hlc{physical, counter + 1, nodeId};
}

Hlc Hlc::tickReceive(const Hlc& remote, std::int64_t nowMs) const {
    // With 100 and 3 here and the clock at 95, a remote 100 and 7 gives 100 and 8, a remote 120
    // and 7 gives 120 and 8, and a remote 80 and 9 gives 100 and 4.
    const std::int64_t m = std::max(physical, remote.physical);
    if (nowMs > m) {
        return Hlc{nowMs, 0, nodeId};
    }
    if (physical == m && remote.physical == m) {
        return Hlc{m, std::max(counter, remote.counter) + 1, nodeId};
    }
    if (physical == m) {
        return Hlc{physical, counter + 1, nodeId};
    }
    return Hlc{remote.physical, remote.counter + 1, nodeId};
}

QString Hlc::packed() const {
    return QString::number(physical) + u':' + QString::number(counter) + u':' + nodeId;
}

// Numbers are compared as numbers, so 9 sorts before 10, which packed text would reverse. The node
// id settles ties between devices.
int Hlc::compareTo(const Hlc& other) const {
    if (physical != other.physical) {
        return physical < other.physical ? -1 : 1;
    }
    if (counter != other.counter) {
        return counter < other.counter ? -1 : 1;
    }
    const int byNode = QString::compare(nodeId, other.nodeId, Qt::CaseSensitive);
    return byNode < 0 ? -1 : (byNode > 0 ? 1 : 0);
}

std::size_t qHash(const Hlc& hlc, std::size_t seed) {
    return qHashMulti(seed, hlc.physical, hlc.counter, hlc.nodeId);
}

} // namespace brindle
