#pragma once

#include "ui/AboutController.h"
#include "ui/DevicesController.h"
#include "ui/HistoryController.h"
#include "ui/PopupWindow.h"
#include "ui/SettingsController.h"
#include "ui/UpdateController.h"

#include <QQmlApplicationEngine>

namespace brindle {

class Registry;

// What the popup reaches outside the program through; tests replace them.
struct PopupServices {
    UrlOpener openUrl = openUrlWithDefaultHandler;
    // The update service: its origin, and the fetcher (none: a GET on the registry's clock).
    QUrl updateOrigin = QUrl(QString::fromLatin1(kUpdateOrigin));
    UpdateFetcher fetchUpdate;
};

// The popup's user interface: the QML engine, the window it shows and what the QML reads.
class PopupUi {
public:
    // Loads the popup hidden; throws Error when the QML cannot be loaded.
    explicit PopupUi(Registry& registry, PopupServices services = {});

    PopupWindow& popup() { return _popup; }
    HistoryController& history() { return _history; }
    DevicesController& devices() { return _devices; }
    SettingsController& settings() { return _settings; }
    UpdateController& updates() { return _updates; }
    QQuickWindow* window() const { return _popup.window(); }
    // Opens the about dialog over the current page.
    void showAbout();

private:
    PopupWindow _popup;
    HistoryController _history;
    DevicesController _devices;
    SettingsController _settings;
    UpdateController _updates;
    AboutController _about;
    QQmlApplicationEngine _engine;
};

} // namespace brindle
