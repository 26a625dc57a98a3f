/*
 * Checks how the list model turns one list into the next, by counting the signals it emits on the
 * way. Lists are written as comma-separated ids: rows() makes entries from them and idsOf() reads
 * the model back into the same form, so the outcome compares as a string.
 */
#include "ui/HistoryListModel.h"

#include "support/VirtualClock.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace brindle;

namespace {

std::vector<ClipEntry> rows(const QString& ids) {
    std::vector<ClipEntry> entries;
    // Skipping empty parts makes an empty string mean no rows instead of one row with an empty id.
    for (const QString& id : ids.split(u',', Qt::SkipEmptyParts)) {
        ClipEntry entry;
        entry.id = id;
        entry.text = QStringLiteral("text of ") + id;
        entries.push_back(entry);
    }
    return entries;
}

QString idsOf(const HistoryListModel& model) {
    QStringList ids;
    for (int row = 0; row < model.rowCount(); ++row) {
        ids << model.data(model.index(row), HistoryListModel::EntryIdRole).toString();
    }
    return ids.join(u',');
}

} // namespace

// A new list is applied as the rows that left and the rows that came, so the rows that stay keep
// their place in the view; only a list whose shared rows changed order is reset. Whatever the
// change, the model ends as the new list and its signals stay consistent.
TEST(HistoryListModel, AppliesOnlyWhatChanged) {
    // The numbers count signals, and one signal covers a run of adjacent rows. Going from
    // a,b,c,d,e,f to b,e removes four rows in three runs: a, then c,d, then f.
    const struct {
        const char* name;
        QString before;
        QString after;
        int removals;
        int insertions;
        bool reset;
    } cases[] = {
        {"a longer search drops rows", QStringLiteral("a,b,c,d,e,f"), QStringLiteral("b,e"), 3, 0, false},
        {"a capture comes at the top", QStringLiteral("b,c,d"), QStringLiteral("a,b,c"), 1, 1, false},
        {"a shorter search brings rows back", QStringLiteral("b,e"), QStringLiteral("a,b,c,d,e,f"), 0, 3,
         false},
        {"rows leave and come in several places", QStringLiteral("a,b,c,d,e"), QStringLiteral("x,b,y,e,z"), 2,
         3, false},
        {"nothing in common", QStringLiteral("a,b"), QStringLiteral("c,d"), 1, 1, false},
        {"from empty", QString(), QStringLiteral("a,b"), 0, 1, false},
        {"to empty", QStringLiteral("a,b"), QString(), 1, 0, false},
        {"the same rows", QStringLiteral("a,b,c"), QStringLiteral("a,b,c"), 0, 0, false},
        {"a pinned row moves to the top", QStringLiteral("a,b,c"), QStringLiteral("c,a,b"), 0, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::VirtualClock clock;
        HistoryListModel model(clock);
        model.setEntries(rows(c.before));
        // The tester and the spies are attached after the first fill, so its signals are not
        // counted. In fatal mode the tester aborts the run at the first inconsistent signal.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

        std::vector<ClipEntry> after = rows(c.after);
        for (ClipEntry& entry : after) {
            // The ids stay but the text changes, so a row that keeps its place must still take
            // over the new entry's content.
            entry.text = QStringLiteral("new text of ") + entry.id;
        }
        model.setEntries(after);

        EXPECT_EQ(idsOf(model), c.after);
        // The case that ends empty has no first row to read.
        if (model.rowCount() > 0) {
            EXPECT_EQ(model.data(model.index(0), HistoryListModel::MainTextRole).toString(),
                      QStringLiteral("new text of ") + after.front().id);
        }
        EXPECT_EQ(removed.count(), c.removals);
        EXPECT_EQ(inserted.count(), c.insertions);
        EXPECT_EQ(reset.count(), c.reset ? 1 : 0);
    }
}
