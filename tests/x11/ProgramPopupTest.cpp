#include "core/Clock.h"
#include "support/Await.h"
#include "support/ProgramPopupProbe.h"
#include "support/RunningProgram.h"
#include "support/SeedHistory.h"
#include "support/TempDir.h"
#include "support/Xclip.h"

#include <chrono>
#include <gtest/gtest.h>

using namespace brindle;
using namespace std::chrono_literals;

namespace {

const QString hotkey = QStringLiteral("super+shift+v");
// A few hundred entries of some size make every search take a while, as on a long-used history.
constexpr int seededEntries = 300;
constexpr int entryBytes = 16 * 1024;
const QString firedLine = QStringLiteral("hotkey Win+Shift+V fired");

// The real program's popup, driven from outside with xdotool and watched through the X server.
class ProgramPopup : public ::testing::Test {
protected:
    static void press(const QString& keys) {
        test::runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), keys});
    }

    // Presses the hotkey and waits until the program reports it and the popup has toggled.
    void toggleByHotkey(bool expectShown) {
        const int firedBefore = program->logCount(firedLine);
        press(hotkey);
        ASSERT_TRUE(program->waitForLog(firedLine, firedBefore + 1))
            << "the press was not taken for the hotkey";
        ASSERT_TRUE(test::waitForPopup(expectShown))
            << "the popup did not " << (expectShown ? "show" : "hide") << " (shown window: '"
            << test::shownPopup().toStdString() << "', focus: " << test::focusedWindow().toStdString()
            << "); the program's log:\n"
            << program->log().toStdString();
    }

    test::TempDir dir;
    std::unique_ptr<test::RunningProgram> program;
};

// A long text of words, different for every `seed`.
QString largeText(const QString& head, int seed) {
    static const QStringList words = {
        QStringLiteral("ledger"), QStringLiteral("harbour"), QStringLiteral("copper"),
        QStringLiteral("violet"), QStringLiteral("meadow"),  QStringLiteral("signal"),
        QStringLiteral("timber"), QStringLiteral("ember"),   QStringLiteral("orbit")};
    QString text = head;
    std::uint32_t state = std::uint32_t(seed) * 2654435761u + 1;
    while (text.size() < entryBytes) {
        state = state * 1664525u + 1013904223u;
        text += u' ' + words[int(state >> 16) % words.size()] + QString::number(state % 1000);
    }
    return text;
}

// A user's day with the popup: show it, hide it by the hotkey, show it, leave it with Escape and
// show it again, five times over. Every press of the hotkey toggles the popup, whichever way it
// was hidden and although the shown popup holds the keyboard focus.
TEST_F(ProgramPopup, EveryHotkeyPressToggles) {
    test::RunningProgram::Options options;
    options.capture = false;
    program = std::make_unique<test::RunningProgram>(dir.path(), options);
    for (int cycle = 1; cycle <= 5; ++cycle) {
        SCOPED_TRACE(testing::Message() << "cycle " << cycle);
        ASSERT_NO_FATAL_FAILURE(toggleByHotkey(true));
        ASSERT_NO_FATAL_FAILURE(toggleByHotkey(false));
        ASSERT_NO_FATAL_FAILURE(toggleByHotkey(true));
        press(QStringLiteral("Escape"));
        ASSERT_TRUE(test::waitForPopup(false)) << "Escape did not hide the popup";
    }
    ASSERT_NO_FATAL_FAILURE(toggleByHotkey(true));
    EXPECT_EQ(program->logCount(firedLine), 16);
    EXPECT_EQ(program->stop(), 0);
}

// Typing a search and pressing Enter at once, before the search has answered: the program copies
// the first match of the typed text, not the newest row of the list shown before it.
TEST_F(ProgramPopup, EnterRightAfterTypingCopiesTheFirstMatch) {
    QStringList texts;
    for (int i = 0; i < seededEntries; ++i) {
        texts << largeText(QStringLiteral("entry %1").arg(i), i);
    }
    const QString wanted = largeText(QStringLiteral("quokka sighting"), -1);
    texts.insert(10, wanted);
    ASSERT_NO_FATAL_FAILURE(test::seedHistory(dir.path(), texts, SystemClock::instance()));
    program = std::make_unique<test::RunningProgram>(dir.path());

    ASSERT_NO_FATAL_FAILURE(toggleByHotkey(true));
    // One xdotool run types the search and presses Return, a millisecond apart.
    test::runTool(QStringLiteral("xdotool"), QStringLiteral("key --delay 1 q u o k k a Return").split(u' '));
    ASSERT_TRUE(test::waitForPopup(false)) << "Enter did not copy and hide the popup; the log:\n"
                                           << program->log().toStdString();

    const QString copied = QString::fromUtf8(test::xclipPaste(QStringLiteral("UTF8_STRING")));
    EXPECT_EQ(copied.left(40).toStdString(), wanted.left(40).toStdString());
    EXPECT_TRUE(copied == wanted) << "the clipboard does not hold the whole entry";
    EXPECT_EQ(program->stop(), 0);
}

} // namespace
