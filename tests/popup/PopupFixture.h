#pragma once

#include "core/ClipEntry.h"
#include "core/SettingsStore.h"
#include "state/Registry.h"
#include "support/LogCapture.h"
#include "support/LoopbackHttpServer.h"
#include "support/TempDir.h"
#include "support/VirtualClock.h"
#include "ui/AppState.h"
#include "ui/PopupUi.h"

#include <QImage>
#include <QQuickItem>
#include <QStringList>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace brindle::test {

// The popup as the program runs it, on the test's private X server: a registry on a fresh data
// directory (real SQLite file, blob store and X11 clipboard watcher), the QML user interface, and
// the application state that captures, registers the hotkey and tries the tray.
class PopupTest : public ::testing::Test {
protected:
    PopupTest();
    // The same on a registry whose inputs `adjust` has changed.
    explicit PopupTest(const std::function<void(Registry::Inputs&)>& adjust);
    // Builds the user interface and starts the application state, as start-up does.
    void SetUp() override;
    void TearDown() override;

    // Stores entries as the capture path would, each newer than the one before.
    ClipEntry seedText(const QString& text);
    ClipEntry seedImage(const QImage& image);
    void pin(const ClipEntry& entry);
    // Waits until the list shows exactly `count` rows.
    void waitForRowCount(int count);

    // Shows the popup and waits until it is mapped and holds the keyboard focus.
    void showPopup();
    QQuickWindow* window() const { return ui->window(); }
    PopupWindow& popup() { return ui->popup(); }

    // The visible item of the popup named `objectName` (dialogs included); null when absent.
    QQuickItem* item(const QString& objectName) const;
    // Whether the dialog named `objectName` (the image viewer, the about dialog) is fully open,
    // or on screen at all (its closing transition included).
    bool dialogOpen(const QString& objectName) const;
    bool dialogShown(const QString& objectName) const;
    // The row of `entryId` and one of its buttons; fail the test when absent.
    QQuickItem* tile(const QString& entryId) const;
    QQuickItem* tileButton(const QString& entryId, const QString& objectName) const;
    // A left click at `at` in the item's own coordinates (its centre by default), as the user's.
    void click(QQuickItem* target, std::optional<QPointF> at = std::nullopt);
    // Scrolls the view that holds `target` until the whole item is on screen.
    void reveal(QQuickItem* target);
    // Waits until the popup has drawn a frame, so layout changes made before are in place.
    void waitForFrame();
    void key(Qt::Key key);
    // Types ASCII text into whatever has the keyboard focus, one key at a time.
    void type(const QString& text);

    // The rows of the list, top first.
    const std::vector<ClipEntry>& rows() const { return ui->history().model()->entries(); }
    QStringList rowIds() const;
    bool waitForRows(const std::function<bool(const std::vector<ClipEntry>&)>& holds);
    // The whole live history, read by a query of its own rather than from the list.
    std::vector<ClipEntry> storedHistory();

    // The program's log during the test, shown as it is written.
    LogCapture log{LogCapture::Echo::toStderr};
    // The addresses the popup asked the desktop to open, and whether opening works.
    QList<QUrl> opened;
    bool openingWorks = true;
    // The update service the popup asks, and the clock its requests' time limits run on.
    LoopbackHttpServer updateServer;
    VirtualClock updateClock;
    TempDir dir;
    // The user configuration folder the login entry goes to.
    TempDir configHome;
    SettingsStore settings;
    Registry registry;
    std::unique_ptr<PopupUi> ui;
    std::unique_ptr<AppState> state;
};

} // namespace brindle::test
