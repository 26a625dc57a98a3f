/*
 * Turns XFixes selection events on Qt's X11 connection into the changed() signal. The factory
 * looks up the event number and the CLIPBOARD atom, and the object then filters native events for
 * as long as it lives.
 */
#include "platform/linux/X11ClipboardChanges.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <cstdlib>
#include <xcb/xfixes.h>

namespace brindle {

std::unique_ptr<X11ClipboardChanges> X11ClipboardChanges::create() {
    const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection) {
        return nullptr;
    }
    const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(connection, &xcb_xfixes_id);
    if (!xfixes || !xfixes->present) {
        return nullptr;
    }
    // The 0 has the server create the atom if no client has named it yet; 9 is the length of the
    // name.
    xcb_intern_atom_reply_t* clipboard =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, 9, "CLIPBOARD"), nullptr);
    if (!clipboard) {
        return nullptr;
    }
    // Extension event numbers are assigned by the server, so the base is added at run time.
    std::unique_ptr<X11ClipboardChanges> changes(new X11ClipboardChanges(
        std::uint8_t(xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY), clipboard->atom));
    std::free(clipboard);
    return changes;
}

X11ClipboardChanges::X11ClipboardChanges(std::uint8_t notifyEvent, xcb_atom_t clipboard)
    : _notifyEvent(notifyEvent), _clipboard(clipboard) {
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11ClipboardChanges::~X11ClipboardChanges() {
    QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool X11ClipboardChanges::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType == "xcb_generic_event_t") {
        const auto* event = static_cast<const xcb_xfixes_selection_notify_event_t*>(message);
        // The mask drops the bit that marks events sent by a client. The type is tested first
        // because other events have no selection field there.
        if ((event->response_type & ~0x80) == _notifyEvent && event->selection == _clipboard) {
            emit changed();
        }
    }
    return false; // Qt keeps its own view of the clipboard up to date
}

} // namespace brindle
