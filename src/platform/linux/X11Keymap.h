#pragma once

#include "platform/GlobalHotkey.h"

#include <cstdint>
#include <optional>
#include <xcb/xcb.h>

namespace brindle {

// The keysym of a physical key, for the keys a hotkey may use (letters and F1..F12).
std::optional<xcb_keysym_t> keysymForPhysicalKey(PhysicalKey key);

// The keycode that produces `keysym` in the server's current keyboard map, unshifted columns first.
std::optional<xcb_keycode_t> keycodeForKeysym(xcb_connection_t* connection, xcb_keysym_t keysym);

// The modifier bit that Num Lock sets; Mod2 when the keyboard map does not say.
std::uint16_t numLockMask(xcb_connection_t* connection);

} // namespace brindle
