#include "PrivateLan.h"
#include "core/Clock.h"
#include "core/SettingsStore.h"
#include "platform/DnsSd.h"
#include "support/Await.h"
#include "support/ProgramPopupProbe.h"
#include "support/RunningProgram.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QSet>
#include <gtest/gtest.h>

using namespace brindle;
using namespace std::chrono_literals;

namespace {

const QColor pairingAmber(0xF2, 0xB8, 0x4B);

// One real program on the shared X display, with a hotkey of its own to show its popup.
struct Device {
    QString id;
    QString hotkeyLabel; // as the program logs it
    QString hotkeyKeys;  // as xdotool presses it
    std::unique_ptr<test::RunningProgram> program;
};

// Two real programs on one machine, each with its data directory and its own port, pairing
// through their devices pages as their users would: with the keyboard and by what the screen
// shows. Their LAN is the test's private one, with its own mDNS daemon.
class ProgramPairing : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(lan.ready()); }

    void start(Device& device) {
        const QString dataDir = dir.file(device.id);
        QDir().mkpath(dataDir);
        QFile settings(dataDir + u'/' + QString::fromLatin1(SettingsStore::kFileName));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write(QStringLiteral("{\"hotkey\":\"%1\"}").arg(device.hotkeyLabel).toUtf8());
        settings.close();
        test::RunningProgram::Options options;
        options.deviceId = device.id;
        options.capture = false;
        device.program = std::make_unique<test::RunningProgram>(dataDir, options);
        ASSERT_TRUE(
            device.program->waitForLog(QStringLiteral("hotkey %1 registered").arg(device.hotkeyLabel)))
            << device.program->log().toStdString();
    }

    // Presses the keys given, separated by spaces, one after the other.
    static void press(const QString& keys) {
        test::runTool(QStringLiteral("xdotool"),
                      QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("60")} +
                          keys.split(u' '));
    }

    // What the shown popup draws now.
    static QImage popupImage() {
        const QString window = test::shownPopup();
        if (window.isEmpty()) {
            return {};
        }
        return QGuiApplication::primaryScreen()->grabWindow(window.toULongLong()).toImage();
    }

    static bool popupShows(const QColor& colour) {
        const QImage image = popupImage();
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (image.pixelColor(x, y) == colour) {
                    return true;
                }
            }
        }
        return false;
    }

    // Presses the device's hotkey until its popup is the one shown, holding the keyboard.
    void showPopup(Device& device) {
        const QString fired = QStringLiteral("hotkey %1 fired").arg(device.hotkeyLabel);
        const int before = device.program->logCount(fired);
        press(device.hotkeyKeys);
        ASSERT_TRUE(device.program->waitForLog(fired, before + 1));
        ASSERT_TRUE(test::waitForPopup(true)) << "the popup did not show";
    }

    void hidePopup(Device& device) {
        press(device.hotkeyKeys);
        ASSERT_TRUE(test::waitForPopup(false)) << "the popup did not hide";
    }

    // The IDs that the test's own browse finds: what every program on this LAN can find.
    QSet<QString> announcedIds() const { return _announced; }

    void browse() {
        _dnsSd = createPlatformDnsSd(SystemClock::instance());
        _browser = _dnsSd->browser(QStringLiteral("_brindle._tcp"));
        QObject::connect(_browser.get(), &DnsSdBrowser::serviceEvent, [this](const DnsSdEvent& event) {
            if (event.kind == DnsSdEvent::Kind::resolved) {
                _announced << event.txt.value(QStringLiteral("id"));
            }
        });
        _browser->initialise();
        _browser->start();
    }

    // Shift+Tab from the dial box walks back over the discovered devices' Connect buttons (one:
    // this device's own entry has none), the connection's Disconnect button and reaches the
    // pairing card's Confirm.
    void confirmPairing(Device& device) {
        SCOPED_TRACE(device.id.toStdString());
        ASSERT_NO_FATAL_FAILURE(showPopup(device));
        ASSERT_TRUE(test::spinUntil([] { return popupShows(pairingAmber); }, 20s))
            << "no pairing request shown; the log:\n"
            << device.program->log().toStdString();
        press(QStringLiteral("shift+Tab shift+Tab shift+Tab space"));
    }

    test::PrivateLan lan;
    test::TempDir dir;
    Device a{QStringLiteral("device-a"), QStringLiteral("Win+Shift+V"), QStringLiteral("super+shift+v"),
             nullptr};
    Device b{QStringLiteral("device-b"), QStringLiteral("Win+Shift+B"), QStringLiteral("super+shift+b"),
             nullptr};

private:
    std::unique_ptr<DnsSd> _dnsSd;
    std::unique_ptr<DnsSdBrowser> _browser;
    QSet<QString> _announced;
};

// Both programs open their devices page, which announces them; the first connects to the
// second from its list of discovered devices, both users confirm the code their screens show,
// and the two programs reach the synced state and remember each other as paired.
TEST_F(ProgramPairing, TwoProgramsPairThroughTheDevicesPage) {
    ASSERT_NO_FATAL_FAILURE(start(a));
    ASSERT_NO_FATAL_FAILURE(start(b));
    browse();

    // The devices button follows the settings button in the header.
    for (Device* device : {&b, &a}) {
        ASSERT_NO_FATAL_FAILURE(showPopup(*device));
        press(QStringLiteral("Tab Tab space"));
        ASSERT_TRUE(test::spinUntil([&] { return announcedIds().contains(device->id); }, 20s))
            << device->id.toStdString() << " was not announced after its devices page opened";
        if (device == &b) {
            ASSERT_NO_FATAL_FAILURE(hidePopup(b));
        }
    }

    // On the first program's page, the second program's Connect button is the one before the
    // dial box.
    press(QStringLiteral("shift+Tab space"));
    ASSERT_TRUE(a.program->waitForLog(QStringLiteral("conn open: 127.0.0.1 outgoing")))
        << a.program->log().toStdString();
    ASSERT_TRUE(b.program->waitForLog(QStringLiteral("conn open: 127.0.0.1 incoming")));
    ASSERT_NO_FATAL_FAILURE(hidePopup(a));

    ASSERT_NO_FATAL_FAILURE(confirmPairing(a));
    ASSERT_NO_FATAL_FAILURE(confirmPairing(b));

    ASSERT_TRUE(a.program->waitForLog(QStringLiteral("conn synced: "))) << a.program->log().toStdString();
    ASSERT_TRUE(b.program->waitForLog(QStringLiteral("conn synced: "))) << b.program->log().toStdString();
    EXPECT_EQ(a.program->logCount(QStringLiteral("peer=device-b")), 1);
    EXPECT_EQ(b.program->logCount(QStringLiteral("peer=device-a")), 1);
    // The synced connection is drawn in green on the page that is shown.
    EXPECT_TRUE(test::spinUntil([] { return popupShows(QColor(0x7B, 0xD8, 0x8F)); }));

    EXPECT_EQ(a.program->stop(), 0);
    EXPECT_EQ(b.program->stop(), 0);
}

} // namespace
