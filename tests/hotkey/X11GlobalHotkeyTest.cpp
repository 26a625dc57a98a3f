#include "platform/linux/X11GlobalHotkey.h"

#include "core/Errors.h"
#include "platform/GlobalHotkey.h"
#include "platform/linux/X11Keymap.h"
#include "support/Await.h"

#include <QProcess>
#include <QRasterWindow>
#include <QTest>
#include <X11/keysym.h>
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <xcb/xcb.h>

namespace brindle {
namespace {

using namespace std::chrono_literals;

const QList<HotkeyModifier> winShift{HotkeyModifier::meta, HotkeyModifier::shift};
const QList<HotkeyModifier> ctrlAlt{HotkeyModifier::control, HotkeyModifier::alt};
const PhysicalKey keyV = *physicalKeyFor(QStringLiteral("V"));
const PhysicalKey keyF12 = *physicalKeyFor(QStringLiteral("F12"));
constexpr std::uint16_t winShiftMask = XCB_MOD_MASK_4 | XCB_MOD_MASK_SHIFT;

// Presses and releases keys as a user would, through the X server's test extension.
void runXdotool(const QStringList& arguments) {
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), arguments);
    ASSERT_TRUE(xdotool.waitForFinished(10000)) << "xdotool: " << xdotool.errorString().toStdString();
    ASSERT_EQ(xdotool.exitCode(), 0) << xdotool.readAllStandardError().toStdString();
}

void typeKeys(const QString& keys) {
    runXdotool({QStringLiteral("key"), keys});
}

// Another program on the same display, with its own connection.
class OtherClient {
public:
    OtherClient() : _connection(xcb_connect(nullptr, nullptr)) {
        _root = xcb_setup_roots_iterator(xcb_get_setup(_connection)).data->root;
    }
    ~OtherClient() { xcb_disconnect(_connection); }
    OtherClient(const OtherClient&) = delete;
    OtherClient& operator=(const OtherClient&) = delete;

    // Both return once the server has processed the request.
    bool grab(xcb_keysym_t keysym, std::uint16_t modifiers) {
        return _succeeds(xcb_grab_key_checked(_connection, 1, _root, modifiers, _keycode(keysym),
                                              XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    }
    bool release(xcb_keysym_t keysym, std::uint16_t modifiers) {
        return _succeeds(xcb_ungrab_key_checked(_connection, _keycode(keysym), _root, modifiers));
    }

    // The keyboard's modifier and lock state as the server sees it.
    std::uint16_t modifierState() {
        xcb_query_pointer_reply_t* reply =
            xcb_query_pointer_reply(_connection, xcb_query_pointer(_connection, _root), nullptr);
        const std::uint16_t state = reply ? reply->mask & 0xFF : 0;
        std::free(reply);
        return state;
    }

    std::uint16_t numLock() { return numLockMask(_connection); }

private:
    xcb_keycode_t _keycode(xcb_keysym_t keysym) {
        return keycodeForKeysym(_connection, keysym).value_or(XCB_NO_SYMBOL);
    }
    bool _succeeds(xcb_void_cookie_t cookie) {
        xcb_generic_error_t* error = xcb_request_check(_connection, cookie);
        std::free(error);
        return error == nullptr;
    }

    xcb_connection_t* _connection;
    xcb_window_t _root;
};

class X11HotkeyTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The stock keymap binds Ctrl+Alt+F1..F12 to the server's own console switch, which
        // swallows those presses before any client sees them; desktops that want them as
        // hotkeys turn that off the same way.
        QProcess setxkbmap;
        setxkbmap.start(QStringLiteral("setxkbmap"),
                        {QStringLiteral("-option"), QStringLiteral("srvrkeys:none")});
        ASSERT_TRUE(setxkbmap.waitForFinished(10000)) << setxkbmap.errorString().toStdString();
        ASSERT_EQ(setxkbmap.exitCode(), 0) << setxkbmap.readAllStandardError().toStdString();
        QObject::connect(hotkey.get(), &GlobalHotkey::pressed, [this](const QString& id) { fired << id; });
    }

    bool waitFor(const QString& id) {
        return test::spinUntil([&] { return fired.contains(id); }, 5s);
    }

    // Shows a window of this process and gives it the keyboard focus, as the popup takes it.
    void focusOwnWindow() {
        ownWindow.resize(200, 120);
        ownWindow.show();
        ownWindow.requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&ownWindow)) << "the window did not get the focus";
    }

    std::unique_ptr<GlobalHotkey> hotkey = createPlatformHotkey();
    QStringList fired;
    QRasterWindow ownWindow;
};

// The default hotkey fires once per press, and only for its exact combination.
TEST_F(X11HotkeyTest, FiresOnceForTheExactCombination) {
    hotkey->registerHotkey(QStringLiteral("toggle"), keyV, winShift);
    hotkey->registerHotkey(QStringLiteral("marker"), keyF12, ctrlAlt);

    typeKeys(QStringLiteral("super+shift+v"));
    ASSERT_TRUE(waitFor(QStringLiteral("toggle")));
    typeKeys(QStringLiteral("shift+v"));
    typeKeys(QStringLiteral("ctrl+super+shift+v"));
    typeKeys(QStringLiteral("ctrl+alt+F12"));
    ASSERT_TRUE(waitFor(QStringLiteral("marker")));

    EXPECT_EQ(fired, QStringList({QStringLiteral("toggle"), QStringLiteral("marker")}));
}

// Where the keyboard focus is while the hotkey is used: nowhere in particular, or on a window of
// this process (the popup, which takes the focus when it shows).
enum class Focus { elsewhere, ownWindow };

class X11HotkeyFocusTest : public X11HotkeyTest, public ::testing::WithParamInterface<Focus> {
protected:
    void SetUp() override {
        X11HotkeyTest::SetUp();
        hotkey->registerHotkey(QStringLiteral("toggle"), keyV, winShift);
        hotkey->registerHotkey(QStringLiteral("marker"), keyF12, ctrlAlt);
        if (GetParam() == Focus::ownWindow) {
            focusOwnWindow();
        }
    }
};

// Holding the combination down repeats the key press; the popup must toggle once, not flicker.
TEST_P(X11HotkeyFocusTest, AHeldHotkeyFiresOnce) {
    runXdotool({QStringLiteral("keydown"), QStringLiteral("super+shift+v")});
    runXdotool({QStringLiteral("sleep"), QStringLiteral("0.5")}); // the server repeats after 200 ms
    runXdotool({QStringLiteral("keyup"), QStringLiteral("v+shift+super")});
    typeKeys(QStringLiteral("super+shift+v")); // a new press after the release fires again
    typeKeys(QStringLiteral("ctrl+alt+F12"));
    ASSERT_TRUE(waitFor(QStringLiteral("marker")));

    EXPECT_EQ(fired.join(u' ').toStdString(), "toggle toggle marker");
}

// Every distinct press fires, however quickly the presses follow each other.
TEST_P(X11HotkeyFocusTest, EveryPressFires) {
    typeKeys(QStringLiteral("super+shift+v"));
    typeKeys(QStringLiteral("super+shift+v"));
    typeKeys(QStringLiteral("ctrl+alt+F12"));
    ASSERT_TRUE(waitFor(QStringLiteral("marker")));

    EXPECT_EQ(fired.join(u' ').toStdString(), "toggle toggle marker");
}

// The first press shows the popup, which takes the focus while the key is still down; the
// release, and the next press, must count all the same.
TEST_F(X11HotkeyTest, FocusTakenWhileTheKeyIsDown) {
    hotkey->registerHotkey(QStringLiteral("toggle"), keyV, winShift);
    hotkey->registerHotkey(QStringLiteral("marker"), keyF12, ctrlAlt);
    runXdotool({QStringLiteral("keydown"), QStringLiteral("super+shift+v")});
    ASSERT_TRUE(waitFor(QStringLiteral("toggle")));
    focusOwnWindow();
    runXdotool({QStringLiteral("keyup"), QStringLiteral("v+shift+super")});
    typeKeys(QStringLiteral("super+shift+v"));
    typeKeys(QStringLiteral("ctrl+alt+F12"));
    ASSERT_TRUE(waitFor(QStringLiteral("marker")));

    EXPECT_EQ(fired.join(u' ').toStdString(), "toggle toggle marker");
}

INSTANTIATE_TEST_SUITE_P(Focus, X11HotkeyFocusTest, ::testing::Values(Focus::elsewhere, Focus::ownWindow),
                         [](const auto& info) {
                             return std::string(info.param == Focus::elsewhere ? "Elsewhere" : "OnOwnWindow");
                         });

class X11HotkeyLockTest : public X11HotkeyTest,
                          public ::testing::WithParamInterface<std::vector<std::string>> {
protected:
    QStringList locks() const {
        QStringList keys;
        for (const std::string& key : GetParam()) {
            keys << QString::fromStdString(key);
        }
        return keys;
    }
};

// Num Lock and Caps Lock, alone or together, do not disable the hotkey.
TEST_P(X11HotkeyLockTest, FiresWhateverTheLockState) {
    OtherClient probe;
    const std::uint16_t lockBits[] = {probe.numLock(), XCB_MOD_MASK_LOCK};
    for (const QString& lock : locks()) {
        typeKeys(lock);
    }
    for (const QString& lock : locks()) {
        const std::uint16_t bit = lockBits[lock == QStringLiteral("Num_Lock") ? 0 : 1];
        ASSERT_TRUE(test::spinUntil([&] { return (probe.modifierState() & bit) != 0; }, 5s))
            << lock.toStdString();
    }

    hotkey->registerHotkey(QStringLiteral("toggle"), keyV, winShift);
    typeKeys(QStringLiteral("super+shift+v"));
    EXPECT_TRUE(waitFor(QStringLiteral("toggle")));

    for (const QString& lock : locks()) {
        typeKeys(lock);
    }
}

INSTANTIATE_TEST_SUITE_P(Locks, X11HotkeyLockTest,
                         ::testing::Values(std::vector<std::string>{"Num_Lock"},
                                           std::vector<std::string>{"Caps_Lock"},
                                           std::vector<std::string>{"Num_Lock", "Caps_Lock"}),
                         [](const auto& info) {
                             std::string name;
                             for (const std::string& key : info.param) {
                                 name += key.substr(0, key.find('_')) + "Lock";
                             }
                             return name;
                         });

// Changing the hotkey to Ctrl+Alt+F12 releases Win+Shift+V, for us and for other programs.
TEST_F(X11HotkeyTest, NewRegistrationReplacesTheOldGrab) {
    hotkey->registerHotkey(QStringLiteral("old"), keyV, winShift);
    hotkey->unregisterAll();
    hotkey->registerHotkey(QStringLiteral("new"), keyF12, ctrlAlt);

    typeKeys(QStringLiteral("super+shift+v"));
    typeKeys(QStringLiteral("ctrl+alt+F12"));
    ASSERT_TRUE(waitFor(QStringLiteral("new")));
    EXPECT_EQ(fired, QStringList{QStringLiteral("new")});

    OtherClient other;
    EXPECT_TRUE(other.grab(XK_v, winShiftMask));
}

// A combination another program holds is refused with an error, and works once it lets go.
TEST_F(X11HotkeyTest, CombinationHeldByAnotherProgramThrows) {
    OtherClient other;
    ASSERT_TRUE(other.grab(XK_v, winShiftMask));

    try {
        hotkey->registerHotkey(QStringLiteral("toggle"), keyV, winShift);
        FAIL() << "registration succeeded";
    } catch (const Error& error) {
        EXPECT_EQ(error.message(), QStringLiteral("the key combination is already taken by another program"));
    }

    ASSERT_TRUE(other.release(XK_v, winShiftMask));
    hotkey->registerHotkey(QStringLiteral("toggle"), keyV, winShift);
    typeKeys(QStringLiteral("super+shift+v"));
    EXPECT_TRUE(waitFor(QStringLiteral("toggle")));
}

// When only one lock variant is taken, the variants already grabbed are released again.
TEST_F(X11HotkeyTest, RefusedRegistrationLeavesNoGrabBehind) {
    OtherClient other;
    ASSERT_TRUE(other.grab(XK_v, winShiftMask | other.numLock()));

    EXPECT_THROW(hotkey->registerHotkey(QStringLiteral("toggle"), keyV, winShift), Error);

    OtherClient third;
    EXPECT_TRUE(third.grab(XK_v, winShiftMask));
    EXPECT_TRUE(third.grab(XK_v, winShiftMask | XCB_MOD_MASK_LOCK));
}

// Keys outside the hotkey table and a second registration of the same combination are refused.
TEST_F(X11HotkeyTest, RefusesWhatItCannotGrab) {
    EXPECT_THROW(hotkey->registerHotkey(QStringLiteral("enter"), 0x70028, winShift), ArgumentError);
    EXPECT_THROW(hotkey->registerHotkey(QStringLiteral("consumer"), 0xC0004, winShift), ArgumentError);

    hotkey->registerHotkey(QStringLiteral("toggle"), keyV, winShift);
    EXPECT_THROW(hotkey->registerHotkey(QStringLiteral("again"), keyV, winShift), ArgumentError);
}

// Without an X11 display every registration fails with a clear message.
TEST(X11HotkeyWithoutDisplay, RegistrationThrows) {
    X11GlobalHotkey hotkey(nullptr);
    hotkey.unregisterAll();
    try {
        hotkey.registerHotkey(QStringLiteral("toggle"), keyV, winShift);
        FAIL() << "registration succeeded";
    } catch (const Error& error) {
        EXPECT_EQ(error.message(), QStringLiteral("no X11 display for global hotkeys"));
    }
}

} // namespace
} // namespace brindle
