#include "PopupFixture.h"
#include "support/Await.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTimer>
#include <chrono>

using namespace brindle;
using namespace std::chrono_literals;

namespace {

QStringList describe(const QList<TrayController::MenuItem>& items) {
    QStringList lines;
    for (const auto& item : items) {
        lines << (item.key.isEmpty() ? QStringLiteral("---") : item.key + QStringLiteral(": ") + item.label);
    }
    return lines;
}

const HotkeySpec ctrlAltF12{false, true, true, false, QStringLiteral("F12")};

class Tray : public test::PopupTest {
protected:
    void changeHotkey(const HotkeySpec& spec) {
        test::await(registry.settingsActions().update([&](const AppSettings& current) {
            return current.copyWith(std::nullopt, std::nullopt, spec, std::nullopt);
        }));
    }

    void SetUp() override {
        PopupTest::SetUp();
        // Bare Xvfb has no tray host, so the controller is made directly, as the state would.
        _tray = std::make_unique<TrayController>(registry, ui->popup());
    }
    void TearDown() override {
        _tray.reset();
        PopupTest::TearDown();
    }
    TrayController& tray() { return *_tray; }

private:
    std::unique_ptr<TrayController> _tray;
};

} // namespace

// The menu lists its items in a fixed order, and the first one names the hotkey in force.
TEST_F(Tray, MenuNamesTheCurrentHotkey) {
    const QStringList rest = {QStringLiteral("---"),
                              QStringLiteral("clear: Clear unpinned history"),
                              QStringLiteral("settings: Settings"),
                              QStringLiteral("about: About"),
                              QStringLiteral("log: Open log file"),
                              QStringLiteral("quit: Quit")};
    EXPECT_EQ(describe(tray().menuItems()),
              QStringList{QStringLiteral("toggle: Show / Hide (Win+Shift+V)")} + rest);
    changeHotkey(ctrlAltF12);
    EXPECT_EQ(describe(tray().menuItems()),
              QStringList{QStringLiteral("toggle: Show / Hide (Ctrl+Alt+F12)")} + rest);
}

// Each menu item does what it says; an unknown key does nothing.
TEST_F(Tray, MenuItemsDispatch) {
    QSignalSpy about(&tray(), &TrayController::aboutRequested);

    tray().onTrayMenuItemClick(QStringLiteral("toggle"));
    EXPECT_TRUE(popup().isVisible());
    tray().onTrayMenuItemClick(QStringLiteral("toggle"));
    EXPECT_FALSE(popup().isVisible());

    tray().onTrayMenuItemClick(QStringLiteral("settings"));
    EXPECT_TRUE(popup().isVisible());
    EXPECT_EQ(ui->history().page(), QStringLiteral("settings"));
    popup().hide();

    tray().onTrayMenuItemClick(QStringLiteral("about"));
    EXPECT_TRUE(popup().isVisible());
    EXPECT_EQ(about.size(), 1);
    EXPECT_EQ(ui->history().page(), QStringLiteral("settings")) << "about opens over the current page";
    popup().hide();

    for (const QString& key : {QStringLiteral("unknown"), QString(), QStringLiteral("log")}) {
        tray().onTrayMenuItemClick(key); // "log" without a file log has no folder to open
        EXPECT_FALSE(popup().isVisible()) << key.toStdString();
    }
    EXPECT_EQ(about.size(), 1);
}

// "Clear unpinned history" empties the list at once, without asking, and keeps the pinned rows.
TEST_F(Tray, ClearKeepsPinnedEntries) {
    const ClipEntry kept = seedText(QStringLiteral("pinned"));
    seedText(QStringLiteral("one"));
    seedText(QStringLiteral("two"));
    pin(kept);
    waitForRowCount(3);

    tray().onTrayMenuItemClick(QStringLiteral("clear"));
    ASSERT_TRUE(waitForRows([&](const auto&) { return rowIds() == QStringList{kept.id}; }))
        << rowIds().join(u' ').toStdString();
    EXPECT_EQ(storedHistory().size(), 1u);
}

// "Quit" ends the event loop, and with it the program.
TEST_F(Tray, QuitEndsTheEventLoop) {
    bool watchdog = false;
    QTimer::singleShot(0, &tray(), [this] { tray().onTrayMenuItemClick(QStringLiteral("quit")); });
    QTimer::singleShot(10s, qApp, [&watchdog] {
        watchdog = true;
        QCoreApplication::exit(1);
    });
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_FALSE(watchdog);
}

namespace {

// With a real tray host on the display, the state gets its tray and the menu reaches the popup.
class WithTrayHost : public test::PopupTest {
protected:
    void SetUp() override {
        _host.setProgram(QStringLiteral("trayer"));
        _host.setStandardOutputFile(QProcess::nullDevice());
        _host.start();
        ASSERT_TRUE(_host.waitForStarted(10000)) << "cannot start trayer (tools/setup.sh installs it)";
        ASSERT_TRUE(test::spinUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 10s))
            << "trayer offers no tray";
        PopupTest::SetUp();
    }
    void TearDown() override {
        PopupTest::TearDown();
        _host.kill();
        _host.waitForFinished(5000);
    }

private:
    QProcess _host;
};

} // namespace

TEST_F(WithTrayHost, TheStateGetsATrayWhoseMenuReachesThePopup) {
    ASSERT_NE(state->tray(), nullptr) << log.lines().join(u'\n').toStdString();
    EXPECT_TRUE(log.lines().filter(QStringLiteral("tray init failed")).isEmpty());

    state->tray()->onTrayMenuItemClick(QStringLiteral("about"));
    EXPECT_TRUE(popup().isVisible());
    EXPECT_TRUE(test::spinUntil([&] { return dialogOpen(QStringLiteral("aboutDialog")); }, 5s))
        << "the about dialog did not open";

    // A settings change rebuilds the live icon's menu.
    test::await(registry.settingsActions().update([](const AppSettings& current) {
        return current.copyWith(std::nullopt, std::nullopt, ctrlAltF12, std::nullopt);
    }));
    EXPECT_EQ(state->tray()->menuItems().first().label, QStringLiteral("Show / Hide (Ctrl+Alt+F12)"));
}
