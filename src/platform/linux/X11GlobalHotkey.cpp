#include "platform/linux/X11GlobalHotkey.h"

#include "core/Errors.h"
#include "platform/linux/X11Keymap.h"

#include <QGuiApplication>
#include <cstdlib>

namespace brindle {

namespace {

constexpr std::uint8_t badAccess = 10;
// Shift, Lock, Control and Mod1..Mod5; button and keyboard-group bits are not part of a combination.
constexpr std::uint16_t keyModifierBits = 0xFF;

std::uint16_t modifierMask(const QList<HotkeyModifier>& modifiers) {
    std::uint16_t mask = 0;
    for (const HotkeyModifier modifier : modifiers) {
        switch (modifier) {
        case HotkeyModifier::meta:
            mask |= XCB_MOD_MASK_4;
            break;
        case HotkeyModifier::control:
            mask |= XCB_MOD_MASK_CONTROL;
            break;
        case HotkeyModifier::alt:
            mask |= XCB_MOD_MASK_1;
            break;
        case HotkeyModifier::shift:
            mask |= XCB_MOD_MASK_SHIFT;
            break;
        }
    }
    return mask;
}

} // namespace

X11GlobalHotkey::X11GlobalHotkey(xcb_connection_t* connection, QObject* parent)
    : GlobalHotkey(parent), _connection(connection) {
    if (!_connection) {
        return;
    }
    _root = xcb_setup_roots_iterator(xcb_get_setup(_connection)).data->root;
    _numLockMask = numLockMask(_connection);
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11GlobalHotkey::~X11GlobalHotkey() {
    if (_connection) {
        QCoreApplication::instance()->removeNativeEventFilter(this);
        unregisterAll();
    }
}

std::vector<std::uint16_t> X11GlobalHotkey::_lockVariants() const {
    return {0, XCB_MOD_MASK_LOCK, _numLockMask, std::uint16_t(XCB_MOD_MASK_LOCK | _numLockMask)};
}

void X11GlobalHotkey::_ungrab(const Grab& grab) {
    for (const std::uint16_t locks : _lockVariants()) {
        xcb_ungrab_key(_connection, grab.keycode, _root, grab.modifiers | locks);
    }
}

void X11GlobalHotkey::unregisterAll() {
    if (!_connection) {
        return;
    }
    for (const Grab& grab : _grabs) {
        _ungrab(grab);
    }
    _grabs.clear();
    xcb_flush(_connection);
}

void X11GlobalHotkey::registerHotkey(const QString& id, PhysicalKey physicalKey,
                                     const QList<HotkeyModifier>& modifiers) {
    if (!_connection) {
        throw Error(QStringLiteral("no X11 display for global hotkeys"));
    }
    const auto keysym = keysymForPhysicalKey(physicalKey);
    if (!keysym) {
        throw ArgumentError(QStringLiteral("no X11 key for physical key 0x%1").arg(physicalKey, 0, 16));
    }
    const auto keycode = keycodeForKeysym(_connection, *keysym);
    if (!keycode) {
        throw Error(
            QStringLiteral("the keyboard map has no key for physical key 0x%1").arg(physicalKey, 0, 16));
    }
    const Grab grab{id, *keycode, modifierMask(modifiers)};
    for (const Grab& held : _grabs) {
        // Our own second grab would succeed silently and a later unregister of one would drop both.
        if (held.keycode == grab.keycode && held.modifiers == grab.modifiers) {
            throw ArgumentError(QStringLiteral("this key combination is already registered"));
        }
    }

    // Without owner events every key event of the grab, the release included, is reported on the
    // root window; with them, the release would go to our popup once it has the focus, and the
    // held-key state below would never learn that the key went up.
    constexpr std::uint8_t ownerEvents = 0;
    std::vector<xcb_void_cookie_t> cookies;
    for (const std::uint16_t locks : _lockVariants()) {
        cookies.push_back(xcb_grab_key_checked(_connection, ownerEvents, _root, grab.modifiers | locks,
                                               grab.keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    }
    std::uint8_t refusal = 0;
    for (const xcb_void_cookie_t cookie : cookies) {
        if (xcb_generic_error_t* error = xcb_request_check(_connection, cookie)) {
            refusal = refusal ? refusal : error->error_code;
            std::free(error);
        }
    }
    if (refusal) {
        // Releases only the variants we got; the other client's grab is not ours to remove.
        _ungrab(grab);
        xcb_flush(_connection);
        if (refusal == badAccess) {
            throw Error(QStringLiteral("the key combination is already taken by another program"));
        }
        throw Error(QStringLiteral("the X server refused the key grab (error %1)").arg(refusal));
    }
    _grabs.push_back(grab);
}

bool X11GlobalHotkey::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t") {
        return false;
    }
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const auto type = event->response_type & ~0x80;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) {
        return false;
    }
    const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(event);
    if (press->event != _root) {
        return false;
    }
    if (type == XCB_KEY_RELEASE) {
        if (_heldKey == press->detail) {
            _heldKey.reset();
            _releasedKey = press->detail;
            _releasedAt = press->time;
        }
        return false;
    }
    if (_heldKey == press->detail) {
        return true; // auto-repeat of the hotkey being held
    }
    if (_releasedKey == press->detail && _releasedAt == press->time) {
        _heldKey = press->detail; // the same, sent as a release and a press
        return true;
    }
    const std::uint16_t modifiers = press->state & keyModifierBits & ~(XCB_MOD_MASK_LOCK | _numLockMask);
    for (const Grab& grab : _grabs) {
        if (grab.keycode == press->detail && grab.modifiers == modifiers) {
            // A handler may change the registrations, so nothing of _grabs is used after the emit.
            const QString id = grab.id;
            _heldKey = press->detail;
            emit pressed(id);
            return true;
        }
    }
    return false;
}

std::unique_ptr<GlobalHotkey> createPlatformHotkey() {
    xcb_connection_t* connection = nullptr;
    if (const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr) {
        connection = x11->connection();
    }
    return std::make_unique<X11GlobalHotkey>(connection);
}

} // namespace brindle
