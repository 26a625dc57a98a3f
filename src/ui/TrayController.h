#pragma once

#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>
#include <memory>

namespace brindle {

class PopupWindow;
class Registry;

// The tray icon and its menu: the program's only permanent presence on the desktop.
class TrayController : public QObject {
    Q_OBJECT
public:
    struct MenuItem {
        QString key; // empty for a separator
        QString label;
        bool operator==(const MenuItem&) const = default;
    };

    TrayController(Registry& registry, PopupWindow& popup, QObject* parent = nullptr);
    ~TrayController() override;

    // Shows the icon the first time (throws Error when the desktop has no tray) and rebuilds
    // the whole menu from the current settings every time.
    void init();
    void dispose();

    QList<MenuItem> menuItems() const;
    // A message balloon from the icon, for problems the user must learn of.
    void showNotice(const QString& title, const QString& text);
    void onTrayMenuItemClick(const QString& key);

signals:
    // The popup's user interface opens its about dialog.
    void aboutRequested();

private:
    void _showSettings();
    void _openLogFolder();
    void _quit();

    Registry& _registry;
    PopupWindow& _popup;
    std::unique_ptr<QSystemTrayIcon> _icon;
    std::unique_ptr<QMenu> _menu;
};

} // namespace brindle
