/*
 * Declares a list model that holds clip entries in a vector and serves them to QML through named
 * roles instead of columns.
 */
#pragma once

#include "core/ClipEntry.h"
#include "core/Clock.h"

#include <QAbstractListModel>
#include <QHash>
#include <vector>

namespace brindle {

// The history rows as the QML list reads them.
class HistoryListModel : public QAbstractListModel {
    Q_OBJECT
public:
    // Numbering starts above Qt::UserRole so these roles cannot collide with the ones Qt defines
    // itself.
    enum Role {
        EntryIdRole = Qt::UserRole + 1,
        IsImageRole,
        MainTextRole,
        SubtitleRole,
        PinnedRole,
        BlobRefRole,
    };

    HistoryListModel(const Clock& clock, QObject* parent = nullptr)
        : QAbstractListModel(parent), _clock(clock) {}

    void setEntries(std::vector<ClipEntry> entries);
    const std::vector<ClipEntry>& entries() const { return _entries; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    void _removeRowsNotIn(const QHash<QString, std::size_t>& kept);
    void _insertRowsOf(const std::vector<ClipEntry>& entries);

    // Held by reference, not owned: the clock has to outlive the model.
    const Clock& _clock;
    std::vector<ClipEntry> _entries;
};

} // namespace brindle
