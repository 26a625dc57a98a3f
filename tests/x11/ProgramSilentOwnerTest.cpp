#include "support/Await.h"
#include "support/DatabaseRows.h"
#include "support/RunningProgram.h"
#include "support/TempDir.h"
#include "support/TestPaths.h"
#include "support/Xclip.h"

#include <QProcess>
#include <gtest/gtest.h>

using namespace brindle;

// The real program while a clipboard owner that never answers holds the clipboard: the hotkey
// still shows the popup, the read is given up with one log line, and once that owner has gone
// another program's copy is stored.
TEST(ProgramSilentOwner, HotkeyAnswersWhileTheClipboardOwnerIsSilent) {
    test::TempDir dir;
    test::RunningProgram program(dir.path());

    QProcess silent;
    silent.start(test::helperProgram(QStringLiteral("x11_silent_clip_owner")));
    ASSERT_TRUE(silent.waitForStarted(10'000));
    ASSERT_TRUE(test::spinUntil([&] { return silent.canReadLine(); }))
        << "the owner never took the clipboard";
    ASSERT_EQ(silent.readLine().trimmed(), "owned");
    ASSERT_TRUE(test::spinUntil([&] { return silent.canReadLine(); })) << "the program never asked the owner";
    EXPECT_EQ(silent.readLine().trimmed(), "asked TARGETS");

    test::runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("super+shift+v")});
    EXPECT_TRUE(program.waitForLog(QStringLiteral(" fired"))) << program.log().toStdString();
    EXPECT_TRUE(
        program.waitForLog(QStringLiteral("clipboard change skipped: its owner did not answer within ")));

    silent.kill();
    silent.waitForFinished();
    test::xclipCopy("copied after the silent owner");
    EXPECT_TRUE(test::spinUntil([&] {
        return test::rowsIn(program.databasePath(), "body_text = 'copied after the silent owner'") == 1;
    }));
    EXPECT_EQ(program.stop(), 0);
}
