#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <cstdint>
#include <memory>
#include <xcb/xcb.h>

namespace brindle {

// Tells of every change of the owner of the X11 CLIPBOARD selection, as XFixes reports it on
// Qt's own connection (Qt asks the server for these reports itself).
class X11ClipboardChanges : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    // None when Qt does not run on X11 or the server has no XFixes.
    static std::unique_ptr<X11ClipboardChanges> create();
    ~X11ClipboardChanges() override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

signals:
    void changed();

private:
    X11ClipboardChanges(std::uint8_t notifyEvent, xcb_atom_t clipboard);

    std::uint8_t _notifyEvent;
    xcb_atom_t _clipboard;
};

} // namespace brindle
