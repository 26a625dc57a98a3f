#include "PopupFixture.h"
#include "data/Sqlite.h"
#include "support/Await.h"
#include "support/Xclip.h"
#include "ui/EntryText.h"

#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <chrono>

using namespace brindle;
using namespace std::chrono_literals;

namespace {

class HistoryPage : public test::PopupTest {
protected:
    // Replaces the search text as the user would: select all, erase, type.
    void typeQuery(const QString& text) {
        QTest::keyClick(window(), Qt::Key_A, Qt::ControlModifier);
        key(Qt::Key_Backspace);
        type(text);
    }

    QString emptyTitle() const {
        const QQuickItem* title = item(QStringLiteral("emptyTitle"));
        return title ? title->property("text").toString() : QString();
    }

    QStringList rowTexts() const {
        QStringList texts;
        for (const ClipEntry& entry : rows()) {
            texts << entry.text.value_or(QString());
        }
        return texts;
    }

    // Copies `marker` from another program and waits until it heads the list: every clipboard
    // change before it has been handled by then. Yields the captures the watcher made, counting
    // from `since`. A change is read when its turn comes, so the read of the program's own write
    // may already find the marker: the marker can be captured twice (the second is a duplicate,
    // dropped before it becomes a row), and what matters is that nothing else was.
    std::vector<ClipCapture> copyMarkerFromOutside(const QString& marker, const QSignalSpy& since) {
        test::xclipCopy(marker.toUtf8());
        EXPECT_TRUE(waitForRows([&](const auto& entries) {
            return !entries.empty() && entries[0].text == marker;
        })) << "the outside copy was not captured";
        std::vector<ClipCapture> captures;
        for (const QList<QVariant>& arguments : since) {
            captures.push_back(arguments.at(0).value<ClipCapture>());
        }
        return captures;
    }

    // Whether every capture is the marker copied from outside.
    static bool onlyTheMarker(const std::vector<ClipCapture>& captures, const QString& marker) {
        return !captures.empty() && std::ranges::all_of(captures, [&](const ClipCapture& capture) {
            return capture.type == ClipType::text && capture.text == marker;
        });
    }
};

QImage solidImage(QSize size) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(QColor(0x33, 0x99, 0x66));
    return image;
}

} // namespace

// Each keystroke narrows the list to what the text typed so far matches; short queries match by
// substring, longer ones through the full-text index, and blanks alone filter nothing.
TEST_F(HistoryPage, TypingFiltersOnEveryKeystroke) {
    seedText(QStringLiteral("alpha one"));
    seedText(QStringLiteral("alpine two"));
    seedText(QStringLiteral("beta three"));
    showPopup();
    waitForRowCount(3);

    const struct {
        QString key;
        QStringList shown;
    } steps[] = {
        {QStringLiteral("a"),
         {QStringLiteral("beta three"), QStringLiteral("alpine two"), QStringLiteral("alpha one")}},
        {QStringLiteral("l"), {QStringLiteral("alpine two"), QStringLiteral("alpha one")}},
        {QStringLiteral("p"), {QStringLiteral("alpine two"), QStringLiteral("alpha one")}},
        {QStringLiteral("h"), {QStringLiteral("alpha one")}},
        {QStringLiteral("z"), {}},
    };
    QString typed;
    for (const auto& step : steps) {
        typed += step.key;
        type(step.key);
        EXPECT_EQ(ui->history().query(), typed);
        EXPECT_TRUE(waitForRows([&](const auto&) { return rowTexts() == step.shown; }))
            << typed.toStdString() << " shows " << rowTexts().join(u'|').toStdString();
    }
    // The list takes its rows' changes at its next frame; the empty state follows it.
    EXPECT_TRUE(test::spinUntil([&] { return emptyTitle() == QStringLiteral("No matching records"); }));

    typeQuery(QStringLiteral("   "));
    EXPECT_TRUE(waitForRows([](const auto& entries) { return entries.size() == 3; }))
        << "blanks alone filter nothing";
    EXPECT_TRUE(test::spinUntil([&] { return emptyTitle().isEmpty(); }))
        << "the empty state is hidden while rows show";
}

// With nothing stored, blanks still count as no search: the empty state invites a first copy
// rather than reporting no match.
TEST_F(HistoryPage, BlanksOnAnEmptyHistoryShowTheFirstUseState) {
    showPopup();
    waitForRowCount(0);
    const struct {
        QString query;
        QString title;
    } cases[] = {
        {QString(), QStringLiteral("No clipboard history")},
        {QStringLiteral("   "), QStringLiteral("No clipboard history")},
        {QStringLiteral("  x "), QStringLiteral("No matching records")},
        {QStringLiteral(" "), QStringLiteral("No clipboard history")},
    };
    for (const auto& c : cases) {
        typeQuery(c.query);
        EXPECT_TRUE(test::spinUntil([&] { return emptyTitle() == c.title; }, 5s))
            << "'" << c.query.toStdString() << "' shows '" << emptyTitle().toStdString() << "'";
    }
}

// Enter copies the first row shown, a pinned match ahead of newer ones, and hides the popup;
// with nothing matching it does nothing and the popup stays.
TEST_F(HistoryPage, EnterCopiesTheFirstMatchOrDoesNothing) {
    const ClipEntry older = seedText(QStringLiteral("deploy script one"));
    seedText(QStringLiteral("deploy script two"));
    seedText(QStringLiteral("unrelated note"));
    pin(older);
    showPopup();
    type(QStringLiteral("deploy"));
    ASSERT_TRUE(
        waitForRows([&](const auto& entries) { return entries.size() == 2 && entries[0].id == older.id; }));

    key(Qt::Key_Return);
    ASSERT_TRUE(test::spinUntil([&] { return !popup().isVisible(); }, 5s)) << "Enter did not hide the popup";
    EXPECT_FALSE(window()->isVisible());
    EXPECT_EQ(test::xclipPaste(QStringLiteral("UTF8_STRING")), QByteArray("deploy script one"));

    showPopup();
    EXPECT_EQ(ui->history().query(), QStringLiteral("deploy")) << "the search survives hiding";
    type(QStringLiteral(" nowhere"));
    waitForRowCount(0);
    key(Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_TRUE(popup().isVisible());
    EXPECT_TRUE(window()->isVisible());
    EXPECT_EQ(test::xclipPaste(QStringLiteral("UTF8_STRING")), QByteArray("deploy script one"));
}

// A click on a text row puts the whole text back, not the shortened preview the row shows, hides
// the popup, and the program does not capture its own write as a new entry.
TEST_F(HistoryPage, ClickingATextRowCopiesTheFullTextWithoutANewEntry) {
    QString longText = QStringLiteral("first line\n\n    indented   line\t");
    while (longText.size() < 500) {
        longText += QStringLiteral("filler words to pass the preview length ");
    }
    const ClipEntry entry = seedText(longText);
    seedText(QStringLiteral("newer entry"));
    showPopup();
    waitForRowCount(2);
    ASSERT_NE(entryMainText(entry), longText) << "the row must show a preview for this test";

    QSignalSpy captures(&registry.clipboardWatcher(), &ClipboardWatcher::captured);
    click(tile(entry.id), QPointF(24, 12));
    ASSERT_TRUE(test::spinUntil([&] { return !popup().isVisible(); }, 5s))
        << "the click did not hide the popup";
    EXPECT_EQ(QString::fromUtf8(test::xclipPaste(QStringLiteral("UTF8_STRING"))), longText);

    const QString marker = QStringLiteral("copied elsewhere");
    EXPECT_TRUE(onlyTheMarker(copyMarkerFromOutside(marker, captures), marker))
        << "the watcher captured the program's own write";
    const auto stored = storedHistory();
    ASSERT_EQ(stored.size(), 3u) << "the program's own write became an entry";
    EXPECT_EQ(stored[2].id, entry.id) << "copying back does not move the entry";
}

// A click on an image row puts the image on the clipboard as a PNG of the same size, again
// without capturing it anew.
TEST_F(HistoryPage, ClickingAnImageRowCopiesTheImage) {
    const ClipEntry image = seedImage(solidImage(QSize(37, 23)));
    seedText(QStringLiteral("newer entry"));
    showPopup();
    waitForRowCount(2);

    QSignalSpy captures(&registry.clipboardWatcher(), &ClipboardWatcher::captured);
    click(tile(image.id), QPointF(140, 20));
    ASSERT_TRUE(test::spinUntil([&] { return !popup().isVisible(); }, 5s))
        << "the click did not hide the popup";
    const QImage pasted = QImage::fromData(test::xclipPaste(QStringLiteral("image/png")), "PNG");
    ASSERT_FALSE(pasted.isNull()) << "no PNG on the clipboard";
    EXPECT_EQ(pasted.size(), QSize(37, 23));

    const QString marker = QStringLiteral("copied elsewhere");
    EXPECT_TRUE(onlyTheMarker(copyMarkerFromOutside(marker, captures), marker))
        << "the watcher captured the program's own image write";
    EXPECT_EQ(storedHistory().size(), 3u) << "the program's own image write became an entry";
}

// A click on an image row whose file is gone puts nothing on the clipboard, hides the popup as
// any copy does, and leaves one log line saying why.
TEST_F(HistoryPage, ClickingAnImageWhoseFileIsGoneLogsIt) {
    const ClipEntry image = seedImage(solidImage(QSize(12, 12)));
    ASSERT_TRUE(QFile::remove(registry.blobStore().fileOf(*image.blobRef)));
    test::xclipCopy("on the clipboard before");
    showPopup();
    waitForRowCount(2);

    click(tile(image.id), QPointF(140, 20));
    ASSERT_TRUE(test::spinUntil([&] { return !popup().isVisible(); }, 5s))
        << "the click did not hide the popup";
    EXPECT_EQ(log.count(QStringLiteral("copy skipped: the image file of entry %1 is missing").arg(image.id)),
              1)
        << log.lines().join(u'\n').toStdString();
    EXPECT_EQ(test::xclipPaste(QStringLiteral("UTF8_STRING")), QByteArray("on the clipboard before"));
}

// Pinning moves a row to the top at once and flips its button; unpinning puts it back in time order.
TEST_F(HistoryPage, PinMovesARowToTheTop) {
    const ClipEntry oldest = seedText(QStringLiteral("oldest"));
    const ClipEntry middle = seedText(QStringLiteral("middle"));
    const ClipEntry newest = seedText(QStringLiteral("newest"));
    showPopup();
    waitForRowCount(3);

    click(tileButton(oldest.id, QStringLiteral("pinButton")));
    ASSERT_TRUE(waitForRows([&](const auto&) {
        return rowIds() == QStringList({oldest.id, newest.id, middle.id});
    })) << rowIds().join(u' ').toStdString();
    EXPECT_EQ(tileButton(oldest.id, QStringLiteral("pinButton"))->property("tip").toString(),
              QStringLiteral("Unpin"));
    EXPECT_TRUE(popup().isVisible()) << "pinning keeps the popup open";

    click(tileButton(oldest.id, QStringLiteral("pinButton")));
    EXPECT_TRUE(waitForRows([&](const auto&) {
        return rowIds() == QStringList({newest.id, middle.id, oldest.id});
    })) << rowIds().join(u' ').toStdString();
}

namespace {

enum class Removal { button, swipe };

struct RemovalCase {
    const char* name;
    Removal way;
    bool refused; // the database refuses the change
};

void PrintTo(const RemovalCase& removal, std::ostream* out) {
    *out << removal.name;
}

class Deleting : public HistoryPage, public ::testing::WithParamInterface<RemovalCase> {
protected:
    // Drags the row from its left part to the right, as a finger or mouse swipes it away.
    void swipeAway(QQuickItem* row) {
        const QPoint start = row->mapToScene(QPointF(20, row->height() / 2)).toPoint();
        QTest::mousePress(window(), Qt::LeftButton, {}, start);
        const int distance = int(row->width() * 0.8);
        for (int dx = 10; dx <= distance; dx += 10) {
            QTest::mouseMove(window(), start + QPoint(dx, 0), 5);
        }
        QTest::mouseRelease(window(), Qt::LeftButton, {}, start + QPoint(distance, 0), 5);
    }

    // What a disk that refuses writes would do: every deletion fails inside the database.
    void refuseDeletions() {
        SqliteConnection other(registry.database().path());
        other.exec("CREATE TRIGGER refuse_deletion BEFORE UPDATE OF deleted ON clip_entries "
                   "BEGIN SELECT RAISE(ABORT, 'deletion refused'); END");
    }
};

} // namespace

// Deleting by button or swipe hides the row before the database has answered; a refused
// deletion brings the row back, usable as before.
TEST_P(Deleting, HidesTheRowAtOnceAndRestoresItWhenRefused) {
    const RemovalCase c = GetParam();
    const ClipEntry target = seedText(QStringLiteral("to be deleted"));
    const ClipEntry other = seedText(QStringLiteral("stays"));
    showPopup();
    waitForRowCount(2);
    if (c.refused) {
        refuseDeletions();
    }

    QQuickItem* row = tile(target.id);
    ASSERT_NE(row, nullptr);
    QStringList events;
    QObject::connect(row, &QQuickItem::visibleChanged,
                     [&] { events << (row->isVisible() ? "shown" : "hidden"); });
    QObject::connect(ui->history().model(), &QAbstractItemModel::modelReset,
                     [&] { events << "list changed"; });
    QObject::connect(&ui->history(), &HistoryController::removeFinished, [&] { events << "finished"; });
    if (c.way == Removal::button) {
        click(tileButton(target.id, QStringLiteral("deleteButton")));
    } else {
        swipeAway(row);
    }
    ASSERT_TRUE(test::spinUntil([&] { return events.contains(QStringLiteral("finished")); }, 5s))
        << "the deletion did not finish";
    ASSERT_FALSE(events.isEmpty());
    EXPECT_EQ(events.first(), QStringLiteral("hidden")) << events.join(u", ").toStdString();

    if (c.refused) {
        EXPECT_EQ(log.count(QStringLiteral("delete failed: ")), 1) << log.lines().join(u'\n').toStdString();
        QQuickItem* back = tile(target.id);
        ASSERT_NE(back, nullptr) << "the refused row did not come back";
        EXPECT_EQ(rowIds(), QStringList({other.id, target.id}));
        const QObject* swipe = back->property("swipe").value<QObject*>();
        EXPECT_TRUE(test::spinUntil([&] { return swipe->property("position").toReal() == 0.0; }, 5s))
            << "the row came back still swiped away";
        click(back, QPointF(24, 12));
        EXPECT_TRUE(test::spinUntil([&] { return !popup().isVisible(); }, 5s))
            << "the returned row does not copy";
    } else {
        EXPECT_TRUE(waitForRows([&](const auto&) { return rowIds() == QStringList({other.id}); }));
        EXPECT_EQ(storedHistory().size(), 1u);
        EXPECT_TRUE(popup().isVisible()) << "deleting keeps the popup open";
    }
}

INSTANTIATE_TEST_SUITE_P(Popup, Deleting,
                         ::testing::Values(RemovalCase{"Button", Removal::button, false},
                                           RemovalCase{"Swipe", Removal::swipe, false},
                                           RemovalCase{"RefusedButton", Removal::button, true},
                                           RemovalCase{"RefusedSwipe", Removal::swipe, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Tiles are reused: the tile of a row swiped away may next show a new row, which must come
// unswiped and work as any other.
TEST_F(Deleting, ANewRowAfterASwipedDeletionComesUnswiped) {
    const ClipEntry target = seedText(QStringLiteral("to be deleted"));
    showPopup();
    waitForRowCount(1);
    swipeAway(tile(target.id));
    ASSERT_TRUE(waitForRows([](const auto& entries) { return entries.empty(); }));

    const ClipEntry next = seedText(QStringLiteral("comes next"));
    ASSERT_TRUE(test::spinUntil([&] { return tile(next.id) != nullptr && tile(next.id)->isVisible(); }, 5s));
    QQuickItem* row = tile(next.id);
    EXPECT_EQ(row->property("swipe").value<QObject*>()->property("position").toReal(), 0.0);
    click(row, QPointF(24, 12));
    EXPECT_TRUE(test::spinUntil([&] { return !popup().isVisible(); }, 5s)) << "the new row does not copy";
}
