/*
 * Exposes the current settings to QML and turns each choice on the page into an update of them.
 * Getters read the registry on every call, so there is no copy here to keep in step. Choices run
 * through _update, which hands a transform to the settings actions; the page refreshes when the
 * settings store signals a change. Hotkey choices pass through _setHotkey first, which lets only
 * valid combinations on.
 */
#include "ui/SettingsController.h"

#include "core/Log.h"
#include "state/Registry.h"
#include "ui/SettingsChoices.h"

namespace brindle {
namespace {

// Wraps the numbers in variants, the list form that QML can read as an array.
QVariantList variants(const QList<qint64>& values) {
    QVariantList list;
    for (const qint64 value : values) {
        list << value;
    }
    return list;
}

} // namespace

SettingsController::SettingsController(Registry& registry, QObject* parent)
    : QObject(parent), _registry(registry) {
    // One signal serves all the stored values, so any change makes QML read each of those
    // properties again.
    connect(&_registry.settingsStore(), &SettingsStore::changed, this, &SettingsController::changed);
    // The index is set up when the database opens, which has no signal of its own: the flag is
    // read again whenever a page is shown.
    connect(&_registry.panelPage(), &PanelPageNotifier::changed, this,
            &SettingsController::ftsAvailableChanged);
}

const AppSettings& SettingsController::_settings() const {
    return _registry.appSettings();
}

QVariantList SettingsController::maxEntriesOptions() const {
    // The brindle:: prefix is needed: without it the name would find this member instead of the
    // free function.
    return variants(brindle::maxEntriesOptions());
}

QVariantList SettingsController::retentionDaysOptions() const {
    return variants(brindle::retentionDaysOptions());
}

QStringList SettingsController::allowedKeys() const {
    return HotkeySpec::allowedKeys();
}

QString SettingsController::version() const {
    return QStringLiteral(BRINDLE_VERSION);
}

// May differ from the stored number when that is not one of the options; reading it writes nothing
// back.
qint64 SettingsController::shownMaxEntries() const {
    return closestOption(_settings().maxEntries, brindle::maxEntriesOptions());
}

qint64 SettingsController::shownRetentionDays() const {
    return closestOption(_settings().retentionDays, brindle::retentionDaysOptions());
}

QStringList SettingsController::modifiers() const {
    const HotkeySpec& hotkey = _settings().hotkey;
    QStringList set;
    // The order of this table fixes the order of the result, whichever modifier was set first.
    const std::pair<bool, const char*> all[] = {
        {hotkey.win, "Win"}, {hotkey.ctrl, "Ctrl"}, {hotkey.alt, "Alt"}, {hotkey.shift, "Shift"}};
    for (const auto& [on, name] : all) {
        if (on) {
            set << QString::fromLatin1(name);
        }
    }
    return set;
}

QString SettingsController::hotkeyKey() const {
    return _settings().hotkey.key;
}

QString SettingsController::hotkeyLabel() const {
    return _settings().hotkey.label();
}

bool SettingsController::autoStart() const {
    return _settings().autoStart;
}

bool SettingsController::ftsAvailable() const {
    return _registry.database().ftsAvailable();
}

QString SettingsController::retentionLabel(qint64 days) const {
    return brindle::retentionLabel(days);
}

// The transform changes the settings it is given when it runs, not a copy taken at the click. The
// arguments of copyWith are, in order, maximum entries, retention days, hotkey and auto start.
void SettingsController::chooseMaxEntries(qint64 value) {
    _update([value](const AppSettings& s) {
        return s.copyWith(value, std::nullopt, std::nullopt, std::nullopt);
    });
}

void SettingsController::chooseRetentionDays(qint64 value) {
    _update([value](const AppSettings& s) {
        return s.copyWith(std::nullopt, value, std::nullopt, std::nullopt);
    });
}

void SettingsController::toggleModifier(const QString& modifier) {
    // No result means an unknown name or the last modifier; then nothing is saved and no change is
    // signalled.
    if (const auto next = withModifierToggled(_settings().hotkey, modifier)) {
        _setHotkey(*next);
    }
}

void SettingsController::chooseKey(const QString& key) {
    _setHotkey(_settings().hotkey.copyWith(std::nullopt, std::nullopt, std::nullopt, std::nullopt, key));
}

void SettingsController::chooseAutoStart(bool on) {
    _update([on](const AppSettings& s) { return s.copyWith(std::nullopt, std::nullopt, std::nullopt, on); });
}

// An invalid combination is dropped silently, so the stored hotkey stays as it was.
void SettingsController::_setHotkey(const HotkeySpec& spec) {
    if (spec.isValid()) {
        // The spec is captured by value because the caller's object, such as the local in
        // toggleModifier, may be gone when the transform runs.
        _update([spec](const AppSettings& s) {
            return s.copyWith(std::nullopt, std::nullopt, spec, std::nullopt);
        });
    }
}

// The callers drop the returned task, so a failure has to be caught and logged here or nobody
// would see it. Nothing after the co_await uses a member; keep it that way, since the controller
// may be destroyed while the update is pending.
QCoro::Task<> SettingsController::_update(std::function<AppSettings(const AppSettings&)> transform) {
    try {
        auto updated = _registry.settingsActions().update(std::move(transform));
        co_await updated;
    } catch (const std::exception& e) {
        logLine(QStringLiteral("settings update failed: ") + QString::fromUtf8(e.what()));
    }
}

} // namespace brindle
