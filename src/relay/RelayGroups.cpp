/*
 * Reads the groups file into sets of device IDs and answers from them who may meet whom. Each
 * query walks all groups, so a device may be in several of them.
 */
#include "relay/RelayGroups.h"

#include "core/Errors.h"
#include "core/Files.h"

#include <QRegularExpression>

namespace brindle {

RelayGroups RelayGroups::parse(const QString& text) {
    static const QRegularExpression space(QStringLiteral("\\s+"));
    RelayGroups groups;
    for (QString line : text.split(QLatin1Char('\n'))) {
        line.truncate(line.indexOf(QLatin1Char('#')) < 0 ? line.size() : line.indexOf(QLatin1Char('#')));
        QStringList words = line.split(space, Qt::SkipEmptyParts);
        // Only the first word can be a label: "home: A B # old" gives {A, B}, but in "my home: A"
        // all three words count as IDs.
        if (!words.isEmpty() && words.first().endsWith(QLatin1Char(':'))) {
            words.removeFirst();
        }
        if (words.size() >= 2) {
            groups._groups.emplace_back(words.begin(), words.end());
        }
    }
    return groups;
}

RelayGroups RelayGroups::load(const QString& path) {
    return parse(QString::fromUtf8(readWholeFile(path)));
}

bool RelayGroups::together(const QString& a, const QString& b) const {
    // A device is never together with itself, even when its ID is in a group.
    return a != b && std::any_of(_groups.begin(), _groups.end(), [&](const QSet<QString>& group) {
               return group.contains(a) && group.contains(b);
           });
}

QStringList RelayGroups::matesOf(const QString& id) const {
    QSet<QString> mates;
    for (const QSet<QString>& group : _groups) {
        if (group.contains(id)) {
            mates.unite(group);
        }
    }
    mates.remove(id);
    // A QSet has no fixed order, so sorting keeps the result the same from call to call.
    QStringList sorted(mates.begin(), mates.end());
    sorted.sort();
    return sorted;
}

} // namespace brindle
