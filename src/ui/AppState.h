#pragma once

#include "core/HotkeySpec.h"
#include "platform/AutoStart.h"
#include "platform/GlobalHotkey.h"
#include "state/CapturePipeline.h"
#include "ui/TrayController.h"

#include <QObject>
#include <memory>
#include <optional>

namespace brindle {

class PopupUi;
class Registry;

// The running application around the popup: it starts capturing, puts the icon in the tray,
// registers the hotkey and applies every settings change to them and to the login entry.
class AppState : public QObject {
    Q_OBJECT
public:
    AppState(Registry& registry, PopupUi& ui, std::unique_ptr<GlobalHotkey> hotkey,
             std::unique_ptr<AutoStartEntry> autoStart, QObject* parent = nullptr);
    ~AppState() override;

    void initState(bool noCapture);
    void dispose();

    TrayController* tray() const { return _tray.get(); }
    CapturePipeline& capture() { return _capture; }
    const std::optional<HotkeySpec>& registeredHotkey() const { return _registeredHotkey; }

    void _initTray();
    void _initHotkey();
    void _applySettings();
    void onWindowClose();
    void onWindowBlur();

private:
    Registry& _registry;
    PopupUi& _ui;
    PopupWindow& _popup;
    std::unique_ptr<GlobalHotkey> _hotkey;
    std::unique_ptr<AutoStartEntry> _autoStart;
    CapturePipeline _capture;
    std::unique_ptr<TrayController> _tray;
    std::optional<HotkeySpec> _registeredHotkey;
    QString _hotkeyId;
    QList<QMetaObject::Connection> _listeners;
};

} // namespace brindle
