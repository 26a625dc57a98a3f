#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

namespace brindle {

enum class HotkeyModifier { meta, control, alt, shift };

// USB HID usage of a key on the keyboard page: page * 65536 + usage ID.
using PhysicalKey = std::uint32_t;

constexpr PhysicalKey hidKeyboardPage = 0x07u << 16;
constexpr PhysicalKey hidUsageA = 0x04;
constexpr PhysicalKey hidUsageZ = 0x1D;
constexpr PhysicalKey hidUsageF1 = 0x3A;
constexpr PhysicalKey hidUsageF12 = 0x45;

// "A".."Z" and "F1".."F12" (upper case only) as physical keys; anything else has none.
std::optional<PhysicalKey> physicalKeyFor(const QString& key);

// System-wide hotkeys of this process. Events arrive on the Qt event loop.
class GlobalHotkey : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Releases every hotkey this object registered.
    virtual void unregisterAll() = 0;
    // Registers `physicalKey` with `modifiers` (meta, control, alt, shift in that order, each at
    // most once) under `id`. Throws Error when the system refuses it, for example because
    // another program holds the combination; nothing of this registration stays in force then.
    virtual void registerHotkey(const QString& id, PhysicalKey physicalKey,
                                const QList<HotkeyModifier>& modifiers) = 0;

signals:
    // The combination registered under `id` was pressed (key down).
    void pressed(const QString& id);
};

// The hotkey facility of this platform; never null. Where the platform offers none (no X11
// display, e.g. the offscreen or Wayland platform plugins), the object is still returned and
// its registerHotkey throws Error("no X11 display for global hotkeys"), so callers need only
// their usual failure path. Call after the QGuiApplication exists.
std::unique_ptr<GlobalHotkey> createPlatformHotkey();

} // namespace brindle
