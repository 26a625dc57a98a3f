/*
 * Compares versions as lists of numbers, so 1.10 is later than 1.9, which a text comparison would
 * get wrong.
 */
#include "core/VersionOrder.h"

#include <QList>

namespace brindle {
namespace {

QList<qint64> versionNumbers(const QString& version) {
    QString text = version.trimmed().toLower();
    const auto v = text.indexOf(u'v');
    if (v >= 0) {
        text.remove(v, 1);
    }
    const auto plus = text.indexOf(u'+');
    if (plus >= 0) {
        text.truncate(plus);
    }
    QList<qint64> numbers;
    // Splitting empty text still gives one piece, so an empty version reads as 0.
    for (const QString& piece : text.split(u'.')) {
        bool ok = false;
        const qint64 number = piece.toLongLong(&ok);
        numbers << (ok ? number : 0);
    }
    return numbers;
}

} // namespace

bool isVersionNewer(const QString& remote, const QString& local) {
    const QList<qint64> a = versionNumbers(remote);
    const QList<qint64> b = versionNumbers(local);
    for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i) {
        const qint64 x = i < a.size() ? a[i] : 0;
        const qint64 y = i < b.size() ? b[i] : 0;
        if (x != y) {
            // The first difference from the left decides: 2.0 beats 1.9 whatever follows.
            return x > y;
        }
    }
    // Equal versions are not newer, and 1.2 equals 1.2.0.
    return false;
}

} // namespace brindle
