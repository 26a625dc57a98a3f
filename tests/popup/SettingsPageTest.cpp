/*
 * Checks how settings are mapped to drop-down options and hotkey labels, and drives the real
 * settings page by mouse and keyboard. The plain tests call the mapping functions directly. The
 * fixture tests prepare files, start the popup with startWith, go to the page with openSettings,
 * operate a control, and then compare what is displayed with the registry's settings and, where it
 * matters, the settings file, the stored history, the registered hotkey or the login entry.
 * Effects that may arrive later are polled with a time limit, so a check without a wait relies on
 * an earlier wait having covered it.
 */
#include "PopupFixture.h"
#include "support/Await.h"
#include "support/SeedHistory.h"
#include "ui/SettingsChoices.h"

#include <QFile>
#include <QTest>
#include <chrono>

using namespace brindle;
using namespace std::chrono_literals;

namespace {

// The LL suffix keeps products 64-bit; a 32-bit int would overflow at 25 days' worth of
// milliseconds.
constexpr std::int64_t kDayMs = 24LL * 60 * 60 * 1000;

// Searches depth first below root and never tests root itself. A null root gives null, so a lookup
// by an unknown item name can be passed straight in. inherits() also accepts types derived from
// className, such as ones declared in QML.
QQuickItem* descendantOfType(QQuickItem* root, const char* className) {
    if (!root) {
        return nullptr;
    }
    for (QQuickItem* child : root->childItems()) {
        if (child->inherits(className)) {
            return child;
        }
        if (QQuickItem* found = descendantOfType(child, className)) {
            return found;
        }
    }
    return nullptr;
}

// Needs a non-null root, unlike descendantOfType. The text must match in full, so "100" does not
// find "1000".
QQuickItem* itemWithText(QQuickItem* root, const QString& text) {
    for (QQuickItem* child : root->childItems()) {
        // Requiring a button skips a plain text item inside the option that carries the same text,
        // and returns the control that takes the click.
        if (child->isVisible() && child->inherits("QQuickAbstractButton") &&
            child->property("text").toString() == text) {
            return child;
        }
        if (QQuickItem* found = itemWithText(child, text)) {
            return found;
        }
    }
    return nullptr;
}

// The settings page with the settings file written before the program starts.
class SettingsPage : public test::PopupTest {
protected:
    // Each test starts the popup itself, once its files are in place.
    void SetUp() override {}

    // The order matters: the file must exist before load() reads it, and the settings must be
    // loaded before the fixture builds the popup from them. Any history has to be seeded before
    // this call too.
    void startWith(const QByteArray& settingsFile) {
        dir.write(QString::fromLatin1(SettingsStore::kFileName), settingsFile);
        settings.load(dir.path());
        PopupTest::SetUp();
    }

    void openSettings() {
        showPopup();
        click(item(QStringLiteral("settingsButton")));
        // ASSERT macros return from the enclosing function, which is why the helpers using them
        // return void.
        ASSERT_TRUE(test::spinUntil([&] { return item(QStringLiteral("maxEntriesSelect")) != nullptr; }, 5s));
        waitForFrame();
    }

    // Looks for the combo box inside the named item, not at that item itself; the result is null
    // if either is missing.
    QQuickItem* combo(const QString& name) { return descendantOfType(item(name), "QQuickComboBox"); }
    QString shown(const QString& name) { return combo(name)->property("displayText").toString(); }

    // Opens the drop-down with a click and clicks the option labelled `label`.
    void choose(const QString& name, const QString& label) {
        QQuickItem* box = combo(name);
        ASSERT_NE(box, nullptr) << name.toStdString();
        click(box);
        auto* list = box->property("popup").value<QObject*>();
        ASSERT_NE(list, nullptr);
        // "opened" turns true only once the popup has finished its opening transition, so the
        // option is not clicked while still moving.
        ASSERT_TRUE(test::spinUntil([&] { return list->property("opened").toBool(); }, 5s));
        // The options belong to the popup's own content item, so a search below the combo box
        // would not reach them.
        QQuickItem* option = itemWithText(list->property("contentItem").value<QQuickItem*>(), label);
        ASSERT_NE(option, nullptr) << "no option " << label.toStdString();
        click(option);
    }

    QString fileText() const {
        return QString::fromUtf8(dir.read(QString::fromLatin1(SettingsStore::kFileName)));
    }

    int liveUnpinned() {
        int count = 0;
        for (const ClipEntry& entry : storedHistory()) {
            count += entry.pinned ? 0 : 1;
        }
        return count;
    }
};

} // namespace

// The drop-downs show a stored value that is one of their options, and otherwise their first
// option, without changing what is stored.
TEST(SettingsChoices, ShownOptionIsTheStoredOneOrTheFirst) {
    // 2000 is in neither list, so both fall back to their first option, 100 and 7. 0 is a real
    // retention option but not an entry limit, giving 100 and 0.
    const struct {
        qint64 stored;
        qint64 shownMax;
        qint64 shownDays;
    } cases[] = {{2000, 100, 7}, {1000, 1000, 7}, {0, 100, 0}, {30, 100, 30}, {-3, 100, 7}, {365, 100, 365}};
    for (const auto& c : cases) {
        EXPECT_EQ(closestOption(c.stored, maxEntriesOptions()), c.shownMax) << c.stored;
        EXPECT_EQ(closestOption(c.stored, retentionDaysOptions()), c.shownDays) << c.stored;
    }
    EXPECT_EQ(retentionLabel(30), QStringLiteral("30 days"));
    EXPECT_EQ(retentionLabel(0), QStringLiteral("Forever"));
}

// A modifier chip flips its modifier, except the last one left, which stays on.
TEST(SettingsChoices, TheLastModifierStays) {
    // The flags stand for Win, Ctrl, Alt and Shift, in that order. A default HotkeySpec is
    // Win+Shift+V, which the "drop Win" and "add Alt" cases start from.
    const HotkeySpec shiftOnly{false, false, false, true, QStringLiteral("V")};
    const struct {
        const char* name;
        HotkeySpec from;
        const char* chip;
        const char* result; // nullptr: nothing happens
    } cases[] = {
        {"last one", shiftOnly, "Shift", nullptr},
        {"add Ctrl", shiftOnly, "Ctrl", "Ctrl+Shift+V"},
        {"drop Shift", {false, true, false, true, QStringLiteral("V")}, "Shift", "Ctrl+V"},
        {"drop Win", HotkeySpec(), "Win", "Shift+V"},
        {"add Alt", HotkeySpec(), "Alt", "Win+Alt+Shift+V"},
        {"unknown chip", HotkeySpec(), "Meta", nullptr},
    };
    for (const auto& c : cases) {
        const auto next = withModifierToggled(c.from, QString::fromLatin1(c.chip));
        // An empty result and a null expectation both become "nothing", so they compare as text
        // without dereferencing either.
        EXPECT_EQ(next ? next->label().toStdString() : "nothing", c.result ? c.result : "nothing") << c.name;
    }
}

// A "maxEntries" of 2000 shows as 100 and stays in force; picking 100 stores it and trims the
// history to 100 unpinned entries at once.
TEST_F(SettingsPage, AnUnlistedLimitShowsTheFirstOptionUntilOneIsPicked) {
    // One text plus 103 more makes 104 entries; with one pinned, 103 unpinned remain, over the
    // limit of 100 but well under 2000.
    QStringList texts{QStringLiteral("pinned")};
    for (int i = 0; i < 103; ++i) {
        texts << QStringLiteral("entry %1").arg(i);
    }
    ASSERT_NO_FATAL_FAILURE(
        test::seedHistory(dir.path(), texts, SystemClock::instance(), registry.deviceId()));
    // A retention of 0 keeps entries forever, so only the entry limit can remove any here.
    startWith(R"({"maxEntries":2000,"retentionDays":0})");
    pin(storedHistory().back());
    openSettings();
    EXPECT_EQ(shown(QStringLiteral("maxEntriesSelect")), QStringLiteral("100"));
    EXPECT_EQ(shown(QStringLiteral("retentionSelect")), QStringLiteral("Forever"));
    EXPECT_EQ(registry.appSettings().maxEntries, 2000);
    EXPECT_EQ(liveUnpinned(), 103);

    // Picks the option already on display: the visible text stays the same, yet the stored value
    // must go from 2000 to 100.
    choose(QStringLiteral("maxEntriesSelect"), QStringLiteral("100"));
    ASSERT_TRUE(test::spinUntil([&] { return registry.appSettings().maxEntries == 100; }, 5s));
    EXPECT_TRUE(test::spinUntil([&] { return liveUnpinned() == 100; }, 5s)) << liveUnpinned();
    EXPECT_TRUE(fileText().contains(QStringLiteral("\"maxEntries\":100"))) << fileText().toStdString();
    EXPECT_EQ(storedHistory().size(), 101u) << "the pinned entry stays";
}

// Choosing 7 days removes the unpinned entries older than that at once; pinned ones stay.
TEST_F(SettingsPage, ChoosingSevenDaysTrimsAtOnce) {
    // Entries seeded with this clock are ten days old, past the seven-day limit chosen later.
    test::VirtualClock past(SystemClock::instance().nowMs() - 10 * kDayMs);
    ASSERT_NO_FATAL_FAILURE(test::seedHistory(
        dir.path(), {QStringLiteral("old"), QStringLiteral("old, pinned")}, past, registry.deviceId()));
    // Starting with unlimited retention keeps the old entries until the drop-down is used.
    startWith(R"({"retentionDays":0})");
    pin(storedHistory().front());
    seedText(QStringLiteral("recent"));
    ASSERT_EQ(storedHistory().size(), 3u);
    openSettings();
    choose(QStringLiteral("retentionSelect"), QStringLiteral("7 days"));
    ASSERT_TRUE(test::spinUntil([&] { return registry.appSettings().retentionDays == 7; }, 5s));
    EXPECT_EQ(shown(QStringLiteral("retentionSelect")), QStringLiteral("7 days"));
    // Of three entries only the old unpinned one goes, leaving two.
    EXPECT_TRUE(test::spinUntil([&] { return storedHistory().size() == 2u; }, 5s));
    EXPECT_EQ(liveUnpinned(), 1) << "the recent entry stays, and the old pinned one";
}

// The hotkey editor writes each change at once; the last modifier cannot be turned off, and the
// main key comes from the drop-down.
TEST_F(SettingsPage, HotkeyChipsAndMainKey) {
    startWith(R"({"hotkey":"Shift+V"})");
    openSettings();
    const auto label = [&] { return item(QStringLiteral("hotkeyLabel"))->property("text").toString(); };
    EXPECT_EQ(label(), QStringLiteral("Shift+V"));

    click(item(QStringLiteral("chipShift")));
    // A refused click produces no change to wait for, so pending events are processed before
    // checking that the hotkey is still the same.
    test::drainPostedEvents();
    EXPECT_EQ(registry.appSettings().hotkey.label(), QStringLiteral("Shift+V"));

    click(item(QStringLiteral("chipCtrl")));
    ASSERT_TRUE(test::spinUntil([&] { return label() == QStringLiteral("Ctrl+Shift+V"); }, 5s));
    EXPECT_TRUE(item(QStringLiteral("chipCtrl"))->property("selected").toBool());
    // With Ctrl now on, Shift is no longer the last modifier, so the same click that was refused
    // above succeeds.
    click(item(QStringLiteral("chipShift")));
    ASSERT_TRUE(test::spinUntil([&] { return label() == QStringLiteral("Ctrl+V"); }, 5s));

    click(item(QStringLiteral("mainKeySelect")));
    // End moves to the last option, F12, and Return accepts it.
    key(Qt::Key_End);
    key(Qt::Key_Return);
    ASSERT_TRUE(test::spinUntil([&] { return label() == QStringLiteral("Ctrl+F12"); }, 5s));
    EXPECT_TRUE(fileText().contains(QStringLiteral("\"hotkey\":\"Ctrl+F12\""))) << fileText().toStdString();
    EXPECT_EQ(state->registeredHotkey(), registry.appSettings().hotkey) << "the new hotkey is registered";
}

// The start-on-login switch stores the setting and the login entry follows it both ways.
TEST_F(SettingsPage, StartOnLoginFollowsTheSwitch) {
    startWith("{}");
    openSettings();
    const QString entry = configHome.file(QStringLiteral("autostart/brindle.desktop"));
    QQuickItem* toggle = descendantOfType(item(QStringLiteral("autoStartSwitch")), "QQuickSwitch");
    ASSERT_NE(toggle, nullptr);
    click(toggle);
    ASSERT_TRUE(test::spinUntil([&] { return QFile::exists(entry); }, 5s));
    // Not polled: the setting and its file must already be stored when the login entry appears.
    EXPECT_TRUE(registry.appSettings().autoStart);
    EXPECT_TRUE(fileText().contains(QStringLiteral("\"autoStart\":true")));
    EXPECT_TRUE(toggle->property("checked").toBool());
    click(toggle);
    ASSERT_TRUE(test::spinUntil([&] { return !QFile::exists(entry); }, 5s));
    EXPECT_FALSE(registry.appSettings().autoStart);
}

// The search card says whether the full-text index is in use.
TEST_F(SettingsPage, SearchCardNamesTheIndexState) {
    startWith("{}");
    // Opening the database first settles whether the index is available before the page's text is
    // read.
    test::await(registry.database().open());
    openSettings();
    const QString text = item(QStringLiteral("ftsStatus"))->property("text").toString();
    // The expected text follows the database's own answer, so the test holds whether or not SQLite
    // offers FTS5.
    EXPECT_EQ(
        text,
        registry.database().ftsAvailable()
            ? QStringLiteral("FTS5 full-text index active (substring search, CJK + Latin)")
            : QStringLiteral(
                  "Full-text index unavailable; falling back to LIKE (same results, slower on large data)"));
}
