// A clipboard owner that never answers: it takes the CLIPBOARD selection, prints "owned", and
// then prints "asked <target>" for every request of another program without ever replying to
// it. It exits when another program takes the clipboard over.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace {

// Asks the server for the atom and blocks until the reply is in. The 0 means "create it if it does
// not exist yet", so a missing reply is an error and ends the process: callers get an atom without
// checking for failure.
xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    if (!reply) {
        std::fprintf(stderr, "cannot intern %s\n", name);
        std::exit(1);
    }
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

} // namespace

int main() {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "cannot connect to the X display\n");
        return 1;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t window = xcb_generate_id(connection);
    // An input-only window that is never mapped is enough to own a selection. The event mask stays
    // 0 because the server sends SelectionRequest and SelectionClear to the owner whatever its
    // mask.
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, screen->root_visual, 0, nullptr);
    const xcb_atom_t clipboard = internAtom(connection, "CLIPBOARD");
    // Setting the owner has no reply of its own, so the owner is asked back. The answer comes
    // after the server has handled the change, which makes "owned" true when it is printed.
    xcb_set_selection_owner(connection, window, clipboard, XCB_CURRENT_TIME);
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, clipboard), nullptr);
    const bool owned = owner && owner->owner == window;
    std::free(owner);
    if (!owned) {
        std::fprintf(stderr, "cannot take the clipboard\n");
        return 1;
    }
    std::printf("owned\n");
    // Into a pipe stdout is fully buffered, so without the flush a parent waiting for this line
    // would not see it.
    std::fflush(stdout);
    while (xcb_generic_event_t* event = xcb_wait_for_event(connection)) {
        // The top bit only marks events another client sent: 158 & 0x7f gives 30, a
        // SelectionRequest, just like a plain 30.
        const std::uint8_t type = event->response_type & 0x7f;
        if (type == XCB_SELECTION_REQUEST) {
            const auto* request = reinterpret_cast<xcb_selection_request_event_t*>(event);
            // The server answers this lookup, so the requestor is left waiting. The name has no
            // terminating zero, hence the explicit length in the format.
            xcb_get_atom_name_reply_t* name =
                xcb_get_atom_name_reply(connection, xcb_get_atom_name(connection, request->target), nullptr);
            std::printf("asked %.*s\n", name ? xcb_get_atom_name_name_length(name) : 0,
                        name ? xcb_get_atom_name_name(name) : "");
            std::fflush(stdout);
            std::free(name);
        }
        std::free(event);
        if (type == XCB_SELECTION_CLEAR) {
            break;
        }
    }
    xcb_disconnect(connection);
    return 0;
}
