#include "ui/HistoryListModel.h"

#include "ui/EntryText.h"
#include "ui/RelativeTime.h"

namespace brindle {

void HistoryListModel::setEntries(std::vector<ClipEntry> entries) {
    const bool sameRows = std::equal(entries.begin(), entries.end(), _entries.begin(), _entries.end(),
                                     [](const ClipEntry& a, const ClipEntry& b) { return a.id == b.id; });
    if (!sameRows) {
        // A reset keeps nothing of the old rows; fine for at most 200 light rows.
        beginResetModel();
        _entries = std::move(entries);
        endResetModel();
        return;
    }
    _entries = std::move(entries);
    if (!_entries.empty()) {
        emit dataChanged(index(0), index(int(_entries.size()) - 1));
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
