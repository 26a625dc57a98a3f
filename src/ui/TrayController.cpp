/*
 * Puts an icon in the system tray and turns clicks on it and on its menu into actions. init builds
 * the menu from menuItems, and each entry sends its key to onTrayMenuItemClick, which picks the
 * action. The keys in those two methods must therefore match. The menu text is fixed when it is
 * built, so init has to run again for a changed hotkey to appear in it.
 */
#include "ui/TrayController.h"

#include "core/Errors.h"
#include "core/FileLog.h"
#include "core/Log.h"
#include "platform/ShellOpen.h"
#include "state/Registry.h"
#include "ui/PopupWindow.h"

#include <QApplication>

namespace brindle {
namespace {
constexpr Millis kQuitLogDrain{2000};
}

TrayController::TrayController(Registry& registry, PopupWindow& popup, QObject* parent)
    : QObject(parent), _registry(registry), _popup(popup) {}

TrayController::~TrayController() {
    dispose();
}

void TrayController::init() {
    if (!_icon) {
        if (!QSystemTrayIcon::isSystemTrayAvailable()) {
            throw Error(QStringLiteral("no system tray on this desktop"));
        }
        _icon = std::make_unique<QSystemTrayIcon>(QIcon(QStringLiteral(":/Brindle/assets/app.ico")));
        _icon->setToolTip(QStringLiteral("Brindle"));
        connect(_icon.get(), &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    // Only a plain click toggles the popup; other reasons, such as a double click
                    // or the context menu, are ignored here.
                    if (reason == QSystemTrayIcon::Trigger) {
                        _popup.toggle();
                    }
                });
        _icon->show();
    }
    auto menu = std::make_unique<QMenu>();
    for (const MenuItem& item : menuItems()) {
        if (item.key.isEmpty()) {
            menu->addSeparator();
            continue;
        }
        // The key is copied into the lambda because the item belongs to a temporary list that ends
        // with the loop.
        connect(menu->addAction(item.label), &QAction::triggered, this,
                [this, key = item.key] { onTrayMenuItemClick(key); });
    }
    // The icon does not own its menu. It gets the new one before the assignment below destroys the
    // old one, so it never points at a deleted menu.
    _icon->setContextMenu(menu.get());
    _menu = std::move(menu);
}

// May be called repeatedly, and the destructor calls it again. The icon goes before the menu it
// points to. A later init creates both anew.
void TrayController::dispose() {
    if (_icon) {
        _icon->hide();
        _icon.reset();
    }
    _menu.reset();
}

// An empty key marks a separator. The hotkey label is read from the settings at the time of the
// call.
QList<TrayController::MenuItem> TrayController::menuItems() const {
    const QString hotkey = _registry.appSettings().hotkey.label();
    return {
        {QStringLiteral("toggle"), QStringLiteral("Show / Hide (%1)").arg(hotkey)},
        {QString(), QString()},
        {QStringLiteral("clear"), QStringLiteral("Clear unpinned history")},
        {QStringLiteral("settings"), QStringLiteral("Settings")},
        {QStringLiteral("about"), QStringLiteral("About")},
        {QStringLiteral("log"), QStringLiteral("Open log file")},
        {QStringLiteral("quit"), QStringLiteral("Quit")},
    };
}

// Without an icon, before init or after dispose, the notice is dropped.
void TrayController::showNotice(const QString& title, const QString& text) {
    if (_icon) {
        _icon->showMessage(title, text, QSystemTrayIcon::Warning);
    }
}

void TrayController::onTrayMenuItemClick(const QString& key) {
    if (key == u"toggle") {
        _popup.toggle();
    } else if (key == u"clear") {
        // Runs asynchronously; the number passed on success is ignored and a failure is only
        // logged. Neither callback captures the controller, so they do not depend on its lifetime.
        _registry.repository().clearUnpinned().then([](std::int64_t) {},
                                                    [](const std::exception& e) {
                                                        logLine(QStringLiteral("clear history failed: ") +
                                                                QString::fromUtf8(e.what()));
                                                    });
    } else if (key == u"settings") {
        _showSettings();
    } else if (key == u"about") {
        // The popup is shown first, because the dialog opens inside its window.
        _popup.show();
        emit aboutRequested();
    } else if (key == u"log") {
        _openLogFolder();
    } else if (key == u"quit") {
        _quit();
    }
}

void TrayController::_showSettings() {
    // The page is chosen before the window appears, so that it opens on the settings rather than
    // switching in view.
    _registry.panelPage().setValue(PanelPage::settings);
    _popup.show();
}

void TrayController::_openLogFolder() {
    const FileLog* log = FileLog::installed();
    // With no log installed, or one without a directory, the click does nothing.
    if (log && log->logDir()) {
        openWithDefaultHandler(*log->logDir());
    }
}

void TrayController::_quit() {
    // Pending log lines are drained before the event loop is told to end.
    if (FileLog* log = FileLog::installed()) {
        log->drain(kQuitLogDrain);
    }
    QCoreApplication::quit();
}

} // namespace brindle
