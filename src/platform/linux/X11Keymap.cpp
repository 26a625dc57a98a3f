/*
 * Translates physical keys to X11 in two steps, from HID usage to keysym and from keysym to the
 * keycode of the current keyboard map. The Num Lock lookup reuses the second step to find which
 * modifier bit that key drives. Each call asks the server again, so nothing here goes stale when
 * the map changes.
 */
#include "platform/linux/X11Keymap.h"

#include <X11/keysym.h>
#include <cstdlib>
#include <memory>

namespace brindle {

namespace {

// xcb allocates replies with malloc, so they must be released with free.
template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T> Reply<T> reply(T* pointer) {
    return Reply<T>(pointer, &std::free);
}

} // namespace

std::optional<xcb_keysym_t> keysymForPhysicalKey(PhysicalKey key) {
    if ((key & 0xFFFF0000u) != hidKeyboardPage) {
        return std::nullopt;
    }
    const PhysicalKey usage = key & 0xFFFFu;
    if (usage >= hidUsageA && usage <= hidUsageZ) {
        // Letters run in the same order in both sets, so hidUsageA + 2 gives XK_c, the unshifted
        // keysym.
        return xcb_keysym_t(XK_a + (usage - hidUsageA));
    }
    if (usage >= hidUsageF1 && usage <= hidUsageF12) {
        return xcb_keysym_t(XK_F1 + (usage - hidUsageF1));
    }
    return std::nullopt;
}

std::optional<xcb_keycode_t> keycodeForKeysym(xcb_connection_t* connection, xcb_keysym_t keysym) {
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const int first = setup->min_keycode;
    // Both ends count: keycodes 8 to 255 give 248.
    const int count = setup->max_keycode - first + 1;
    auto mapping = reply(xcb_get_keyboard_mapping_reply(
        connection, xcb_get_keyboard_mapping(connection, xcb_keycode_t(first), std::uint8_t(count)),
        nullptr));
    if (!mapping || mapping->keysyms_per_keycode == 0) {
        return std::nullopt;
    }
    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping.get());
    const int perKeycode = mapping->keysyms_per_keycode;
    const int codes = xcb_get_keyboard_mapping_keysyms_length(mapping.get()) / perKeycode;
    // A key whose plain level gives the keysym beats one that needs Shift or a group switch.
    for (int column = 0; column < perKeycode; ++column) {
        for (int code = 0; code < codes; ++code) {
            // The table holds perKeycode entries per key: with 7 per key and first keycode 8, code
            // 30 in column 0 is entry 210 and yields keycode 38.
            if (keysyms[code * perKeycode + column] == keysym) {
                return xcb_keycode_t(first + code);
            }
        }
    }
    return std::nullopt;
}

std::uint16_t numLockMask(xcb_connection_t* connection) {
    const auto numLock = keycodeForKeysym(connection, XK_Num_Lock);
    auto mapping =
        reply(xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr));
    if (numLock && mapping) {
        const xcb_keycode_t* keycodes = xcb_get_modifier_mapping_keycodes(mapping.get());
        const int perModifier = mapping->keycodes_per_modifier;
        for (int modifier = 0; modifier < 8; ++modifier) {
            for (int i = 0; i < perModifier; ++i) {
                if (keycodes[modifier * perModifier + i] == *numLock) {
                    // Rows follow the mask bits from Shift to Mod5, so a match in row 4 gives
                    // 0x10, which is Mod2.
                    return std::uint16_t(1u << modifier);
                }
            }
        }
    }
    // Mod2 is the customary place of Num Lock, used when the lookup finds none.
    return XCB_MOD_MASK_2;
}

} // namespace brindle
