#pragma once

#include "platform/GlobalHotkey.h"

#include <QAbstractNativeEventFilter>
#include <cstdint>
#include <optional>
#include <vector>
#include <xcb/xcb.h>

namespace brindle {

// Hotkeys as key grabs on the root window of an X11 connection. Key presses arrive through
// the connection's event stream, so the connection must be the one Qt reads (its native
// event filter sees them). A null connection stands for "no X11 display": registering throws.
class X11GlobalHotkey : public GlobalHotkey, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    explicit X11GlobalHotkey(xcb_connection_t* connection, QObject* parent = nullptr);
    ~X11GlobalHotkey() override;

    void unregisterAll() override;
    void registerHotkey(const QString& id, PhysicalKey physicalKey,
                        const QList<HotkeyModifier>& modifiers) override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    struct Grab {
        QString id;
        xcb_keycode_t keycode;
        std::uint16_t modifiers;
    };

    // The lock states a grab is repeated for, so Num Lock and Caps Lock do not disable it.
    std::vector<std::uint16_t> _lockVariants() const;
    void _ungrab(const Grab& grab);

    xcb_connection_t* _connection;
    xcb_window_t _root = XCB_NONE;
    std::uint16_t _numLockMask = XCB_MOD_MASK_2;
    std::vector<Grab> _grabs;
    // Auto-repeat of a held hotkey is not a new press: the key still down, or (without
    // detectable auto-repeat) a press stamped with the time of the release just before it.
    std::optional<xcb_keycode_t> _heldKey;
    xcb_keycode_t _releasedKey = 0;
    xcb_timestamp_t _releasedAt = 0;
};

} // namespace brindle
