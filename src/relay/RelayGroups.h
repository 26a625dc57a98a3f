#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <vector>

namespace brindle {

// Which devices the relay lets meet: its operator names groups of device IDs, and only devices
// of a common group are offered to each other and joined. No groups, no meetings.
//
// The file holds one group per line: an optional label ending in a colon, then the device IDs,
// separated by white space. A "#" starts a comment; empty lines are skipped.
//     home: 01HZX3D8KQ2M4V6N8P0R2T4W6Y 01HZX3F1B3D5F7H9K1M3P5R7T9
class RelayGroups {
public:
    RelayGroups() = default;
    static RelayGroups parse(const QString& text);
    // Throws Error when the file cannot be read.
    static RelayGroups load(const QString& path);

    // Whether two different devices share a group.
    bool together(const QString& a, const QString& b) const;
    // The other devices of every group of `id`, sorted and each once.
    QStringList matesOf(const QString& id) const;
    int groupCount() const { return int(_groups.size()); }

private:
    std::vector<QSet<QString>> _groups;
};

} // namespace brindle
