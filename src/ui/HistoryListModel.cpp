#include "ui/HistoryListModel.h"

#include "ui/EntryText.h"
#include "ui/RelativeTime.h"

#include <QHash>
#include <optional>

namespace brindle {

namespace {

// Where each row of `entries` stands, by its ID.
QHash<QString, std::size_t> positionsOf(const std::vector<ClipEntry>& entries) {
    QHash<QString, std::size_t> positions;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        positions.insert(entries[i].id, i);
    }
    return positions;
}

// Whether the rows of `before` that stay stand in the same order after.
bool sameOrderOfShared(const std::vector<ClipEntry>& before, const QHash<QString, std::size_t>& after) {
    std::optional<std::size_t> last;
    for (const ClipEntry& entry : before) {
        const auto found = after.constFind(entry.id);
        if (found == after.cend()) {
            continue;
        }
        if (last && *found < *last) {
            return false;
        }
        last = *found;
    }
    return true;
}

} // namespace

void HistoryListModel::setEntries(std::vector<ClipEntry> entries) {
    const QHash<QString, std::size_t> positions = positionsOf(entries);
    if (!sameOrderOfShared(_entries, positions)) {
        beginResetModel();
        _entries = std::move(entries);
        endResetModel();
        return;
    }
    // Rows that stay keep their delegates: a search typed one more character mostly drops rows,
    // and a new capture adds one at the top, so the list rebuilds only what changed.
    _removeRowsNotIn(positions);
    _insertRowsOf(entries);
    _entries = std::move(entries);
    if (!_entries.empty()) {
        emit dataChanged(index(0), index(int(_entries.size()) - 1));
    }
}

void HistoryListModel::_removeRowsNotIn(const QHash<QString, std::size_t>& kept) {
    // From the bottom up, a run of leaving rows at a time, so the rows above keep their indexes.
    for (int last = int(_entries.size()) - 1; last >= 0; --last) {
        if (kept.contains(_entries[std::size_t(last)].id)) {
            continue;
        }
        int first = last;
        while (first > 0 && !kept.contains(_entries[std::size_t(first - 1)].id)) {
            --first;
        }
        beginRemoveRows({}, first, last);
        _entries.erase(_entries.begin() + first, _entries.begin() + last + 1);
        endRemoveRows();
        last = first;
    }
}

void HistoryListModel::_insertRowsOf(const std::vector<ClipEntry>& entries) {
    // The rows left are the shared ones, in the new list's order: each run of new rows goes in
    // before the next of them.
    for (std::size_t row = 0; row < entries.size();) {
        if (row < _entries.size() && _entries[row].id == entries[row].id) {
            ++row;
            continue;
        }
        std::size_t end = row;
        while (end < entries.size() && !(row < _entries.size() && entries[end].id == _entries[row].id)) {
            ++end;
        }
        beginInsertRows({}, int(row), int(end) - 1);
        _entries.insert(_entries.begin() + std::ptrdiff_t(row), entries.begin() + std::ptrdiff_t(row),
                        entries.begin() + std::ptrdiff_t(end));
        endInsertRows();
        row = end;
    }
}

int HistoryListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(_entries.size());
}

QVariant HistoryListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(_entries.size())) {
        return {};
    }
    const ClipEntry& entry = _entries[size_t(index.row())];
    switch (role) {
    case EntryIdRole:
        return entry.id;
    case IsImageRole:
        return entry.type == ClipType::image;
    case MainTextRole:
        return entryMainText(entry);
    case SubtitleRole:
        return relativeTime(_clock.nowMs(), entry.hlc.physical) +
               QStringLiteral(" · %1 bytes").arg(entry.byteSize);
    case PinnedRole:
        return entry.pinned;
    case BlobRefRole:
        return entry.blobRef.value_or(QString());
    default:
        return {};
    }
}

QHash<int, QByteArray> HistoryListModel::roleNames() const {
    return {{EntryIdRole, "entryId"},   {IsImageRole, "isImage"}, {MainTextRole, "mainText"},
            {SubtitleRole, "subtitle"}, {PinnedRole, "pinned"},   {BlobRefRole, "blobRef"}};
}

} // namespace brindle
