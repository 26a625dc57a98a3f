#include "core/AppSettings.h"
#include "core/Clock.h"
#include "core/Hashing.h"
#include "core/LocalClock.h"
#include "data/AppDatabase.h"
#include "data/ClipRepository.h"
#include "support/Await.h"
#include "support/RunningProgram.h"
#include "support/TempDir.h"
#include "support/Xclip.h"

#include <QDir>
#include <chrono>
#include <gtest/gtest.h>

using namespace brindle;
using namespace std::chrono_literals;

namespace {

const QString hotkey = QStringLiteral("super+shift+v");
const QString firedLine = QStringLiteral("hotkey Win+Shift+V fired");

// The real program's popup, driven from outside with xdotool and watched through the X server.
class ProgramPopup : public ::testing::Test {
protected:
    // The popup's window id while it is mapped; empty while it is hidden.
    static QString shownPopup() {
        const test::ToolResult found = test::runToolForResult(
            QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                        QStringLiteral("--name"), QStringLiteral("^Brindle$")});
        return found.exitCode == 0 ? QString::fromLatin1(found.output).trimmed() : QString();
    }

    static QString focusedWindow() {
        return QString::fromLatin1(
                   test::runToolForResult(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")})
                       .output)
            .trimmed();
    }

    static void press(const QString& keys) {
        test::runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), keys});
    }

    // Whether the popup reaches the state `shown`, with the keyboard focus when shown.
    static bool waitForPopup(bool shown) {
        return test::spinUntil([shown] {
            const QString popup = shownPopup();
            return shown ? !popup.isEmpty() && focusedWindow() == popup : popup.isEmpty();
        });
    }

    // Presses the hotkey and waits until the program reports it and the popup has toggled.
    void toggleByHotkey(bool expectShown) {
        const int firedBefore = program->logCount(firedLine);
        press(hotkey);
        ASSERT_TRUE(program->waitForLog(firedLine, firedBefore + 1))
            << "the press was not taken for the hotkey";
        ASSERT_TRUE(waitForPopup(expectShown)) << "the popup did not " << (expectShown ? "show" : "hide");
    }

    test::TempDir dir;
    std::unique_ptr<test::RunningProgram> program;
};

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
        ASSERT_TRUE(waitForPopup(false)) << "Escape did not hide the popup";
    }
    ASSERT_NO_FATAL_FAILURE(toggleByHotkey(true));
    EXPECT_EQ(program->logCount(firedLine), 16);
    EXPECT_EQ(program->stop(), 0);
}

} // namespace
