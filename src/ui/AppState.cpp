/*
 * Connects the popup, clipboard capture, tray icon, hotkey and login entry, and keeps them in line
 * with the settings. initState starts everything and ends in _applySettings, which then runs again
 * on each settings change. A tray or hotkey that fails to set up at start is logged and the rest
 * carries on without it. dispose takes down the listeners, the capture and the tray, and the
 * destructor calls it too.
 */
#include "ui/AppState.h"

#include "core/Errors.h"
#include "core/Log.h"
#include "state/Registry.h"
#include "ui/PopupUi.h"

#include <QCoreApplication>
#include <QUuid>

namespace brindle {

AppState::AppState(Registry& registry, PopupUi& ui, std::unique_ptr<GlobalHotkey> hotkey,
                   std::unique_ptr<AutoStartEntry> autoStart, QObject* parent)
    : QObject(parent), _registry(registry), _ui(ui), _popup(ui.popup()), _hotkey(std::move(hotkey)),
      _autoStart(std::move(autoStart)), _capture(registry) {
    connect(_hotkey.get(), &GlobalHotkey::pressed, this, [this](const QString& id) {
        // Only the registration now in force counts; a press with the ID of a replaced one is
        // ignored.
        if (id == _hotkeyId && _registeredHotkey) {
            logLine(QStringLiteral("hotkey %1 fired").arg(_registeredHotkey->label()));
            _popup.toggle();
        }
    });
}

AppState::~AppState() {
    dispose();
}

void AppState::initState(bool noCapture) {
    _listeners << connect(&_popup, &PopupWindow::closeRequested, this, &AppState::onWindowClose);
    _listeners << connect(&_popup, &PopupWindow::blurred, this, &AppState::onWindowBlur);
    _capture.start(noCapture);
    _initTray();
    // _applySettings registers the hotkey; calling _initHotkey here too would only repeat a
    // failed attempt, and its log line, at once.
    _listeners << connect(&_registry.settingsStore(), &SettingsStore::changed, this,
                          &AppState::_applySettings);
    _applySettings();
}

void AppState::dispose() {
    // Listeners go first, so that a settings change can no longer reach a tray that is being taken
    // down. The emptied list and the reset tray leave a second call only the capture to stop.
    for (const auto& listener : std::as_const(_listeners)) {
        disconnect(listener);
    }
    _listeners.clear();
    _capture.stop();
    if (_tray) {
        _tray->dispose();
        _tray.reset();
    }
}

void AppState::_initTray() {
    // Kept local until init succeeds. After a failure _tray stays null, and later settings changes
    // do not try again.
    auto tray = std::make_unique<TrayController>(_registry, _popup);
    try {
        tray->init();
        connect(tray.get(), &TrayController::aboutRequested, this, [this] { _ui.showAbout(); });
        _tray = std::move(tray);
    } catch (const std::exception& e) {
        logLine(QStringLiteral("tray init failed: ") + QString::fromUtf8(e.what()));
    }
}

void AppState::_initHotkey() {
    const HotkeySpec spec = _registry.appSettings().hotkey;
    // Settings changes that leave the hotkey alone end here. With nothing registered the optional
    // is empty and equals no spec, so registration goes ahead.
    if (spec == _registeredHotkey) {
        return;
    }
    // Checked before unregisterAll, so an unsupported key leaves the earlier hotkey working.
    const auto physicalKey = physicalKeyFor(spec.key);
    if (!physicalKey) {
        logLine(QStringLiteral("hotkey key unsupported: ") + spec.key);
        return;
    }
    QList<HotkeyModifier> modifiers;
    if (spec.win) {
        modifiers << HotkeyModifier::meta;
    }
    if (spec.ctrl) {
        modifiers << HotkeyModifier::control;
    }
    if (spec.alt) {
        modifiers << HotkeyModifier::alt;
    }
    if (spec.shift) {
        modifiers << HotkeyModifier::shift;
    }
    try {
        _hotkey->unregisterAll();
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        _hotkey->registerHotkey(id, *physicalKey, modifiers);
        // Stored only once registerHotkey has returned, so these two fields describe a
        // registration that took effect.
        _hotkeyId = id;
        _registeredHotkey = spec;
        logLine(QStringLiteral("hotkey %1 registered").arg(spec.label()));
    } catch (const std::exception& e) {
        // Nothing is registered now, so the same spec must be tried again, not taken as in force.
        _hotkeyId.clear();
        _registeredHotkey.reset();
        logLine(QStringLiteral("hotkey register failed: ") + QString::fromUtf8(e.what()));
    }
}

void AppState::_applySettings() {
    _initHotkey();
    if (_tray) {
        _tray->init();
    }
    // Compared with the executable running now, so a moved program fixes its entry at start-up.
    applyAutoStart(_registry.appSettings().autoStart, *_autoStart, QCoreApplication::applicationFilePath());
}

void AppState::onWindowClose() {
    // Closing only hides the window, so the hotkey can bring the same popup back.
    _popup.hide();
}

void AppState::onWindowBlur() {
    _popup.hide();
}

} // namespace brindle
