#include "PopupFixture.h"
#include "support/Await.h"

#include <QGuiApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

using namespace brindle;
using namespace std::chrono_literals;

namespace {

// Runs one of the X tools as the user's desktop would, failing the test when it fails.
void run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    ASSERT_TRUE(process.waitForFinished(10000))
        << program.toStdString() << ": " << process.errorString().toStdString();
    ASSERT_EQ(process.exitCode(), 0) << program.toStdString() << ": "
                                     << process.readAllStandardError().toStdString();
}

void pressKeys(const QString& keys) {
    run(QStringLiteral("xdotool"), {QStringLiteral("key"), keys});
}

// Another program on the display, with its own connection and a window of its own.
class OtherProgram {
public:
    OtherProgram() : _connection(xcb_connect(nullptr, nullptr)) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(_connection)).data;
        _window = xcb_generate_id(_connection);
        xcb_create_window(_connection, XCB_COPY_FROM_PARENT, _window, screen->root, 0, 0, 200, 120, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_map_window(_connection, _window);
        // A round trip: the window is viewable before anyone else refers to it.
        std::free(xcb_get_input_focus_reply(_connection, xcb_get_input_focus(_connection), nullptr));
    }
    ~OtherProgram() { xcb_disconnect(_connection); }
    OtherProgram(const OtherProgram&) = delete;
    OtherProgram& operator=(const OtherProgram&) = delete;

    xcb_window_t window() const { return _window; }

    // What a window manager sends when the user closes a window (Alt+F4, the close button).
    void requestClose(xcb_window_t target) {
        xcb_client_message_event_t event;
        std::memset(&event, 0, sizeof event);
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = target;
        event.type = _atom("WM_PROTOCOLS");
        event.data.data32[0] = _atom("WM_DELETE_WINDOW");
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(_connection, 0, target, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&event));
        xcb_flush(_connection);
    }

private:
    xcb_atom_t _atom(const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            _connection, xcb_intern_atom(_connection, 0, std::uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return atom;
    }

    xcb_connection_t* _connection;
    xcb_window_t _window;
};

class PopupWindowTest : public test::PopupTest {
protected:
    bool waitVisible(bool visible) {
        return test::spinUntil(
            [&] { return popup().isVisible() == visible && window()->isVisible() == visible; }, 5s);
    }
};

} // namespace

// The default hotkey, pressed on the keyboard, shows the popup and, pressed again, hides it.
TEST_F(PopupWindowTest, HotkeyTogglesThePopup) {
    ASSERT_EQ(state->registeredHotkey(), HotkeySpec());
    pressKeys(QStringLiteral("super+shift+v"));
    ASSERT_TRUE(waitVisible(true)) << "the hotkey did not show the popup";
    EXPECT_TRUE(QTest::qWaitForWindowActive(window())) << "the shown popup has no keyboard focus";
    pressKeys(QStringLiteral("super+shift+v"));
    EXPECT_TRUE(waitVisible(false)) << "the hotkey did not hide the popup";
}

// A new hotkey from the settings takes over at once; the old combination no longer reaches the popup.
TEST_F(PopupWindowTest, AChangedHotkeyReplacesTheOldOne) {
    // The stock keymap keeps Ctrl+Alt+F-keys for the server's console switch.
    run(QStringLiteral("setxkbmap"), {QStringLiteral("-option"), QStringLiteral("srvrkeys:none")});
    const HotkeySpec ctrlAltF12{false, true, true, false, QStringLiteral("F12")};
    test::await(registry.settingsActions().update([&](const AppSettings& current) {
        return current.copyWith(std::nullopt, std::nullopt, ctrlAltF12, std::nullopt);
    }));
    ASSERT_EQ(state->registeredHotkey(), ctrlAltF12);

    QSignalSpy toggles(&popup(), &PopupWindow::visibleChanged);
    pressKeys(QStringLiteral("super+shift+v"));
    pressKeys(QStringLiteral("ctrl+alt+F12"));
    // The X server delivers presses in order: once the second has acted, the first had its chance.
    ASSERT_TRUE(waitVisible(true)) << "the new hotkey did not show the popup";
    EXPECT_EQ(toggles.size(), 1) << "the old hotkey still toggles the popup";
}

// A close request from the desktop only hides the popup: the program runs on and the same
// window shows again.
TEST_F(PopupWindowTest, ACloseRequestHidesThePopup) {
    QSignalSpy lastClosed(qApp, &QGuiApplication::lastWindowClosed);
    showPopup();
    QQuickWindow* const shown = window();

    OtherProgram desktop;
    desktop.requestClose(xcb_window_t(window()->winId()));
    ASSERT_TRUE(waitVisible(false)) << "the close request did not hide the popup";
    EXPECT_EQ(lastClosed.size(), 0) << "the window was closed rather than hidden";

    showPopup();
    EXPECT_EQ(window(), shown);
    EXPECT_TRUE(popup().isVisible());
}

// When the user moves to another window the popup hides; the next hotkey press brings it back.
TEST_F(PopupWindowTest, LosingTheFocusHidesThePopup) {
    showPopup();
    OtherProgram other;
    run(QStringLiteral("xdotool"),
        {QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(other.window())});
    ASSERT_TRUE(waitVisible(false)) << "losing the focus did not hide the popup";

    pressKeys(QStringLiteral("super+shift+v"));
    EXPECT_TRUE(waitVisible(true)) << "the hotkey did not show the popup again";
}
