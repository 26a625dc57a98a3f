#pragma once

#include "ui/DevicesController.h"
#include "ui/HistoryController.h"
#include "ui/PopupWindow.h"

#include <QQmlApplicationEngine>

namespace brindle {

class Registry;

// The popup's user interface: the QML engine, the window it shows and what the QML reads.
class PopupUi {
public:
    // Loads the popup hidden; throws Error when the QML cannot be loaded.
    explicit PopupUi(Registry& registry);

    PopupWindow& popup() { return _popup; }
    HistoryController& history() { return _history; }
    DevicesController& devices() { return _devices; }
    QQuickWindow* window() const { return _popup.window(); }
    // Opens the about dialog over the current page.
    void showAbout();

private:
    PopupWindow _popup;
    HistoryController _history;
    DevicesController _devices;
    QQmlApplicationEngine _engine;
};

} // namespace brindle
