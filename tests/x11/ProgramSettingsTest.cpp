#include "core/SettingsStore.h"
#include "support/Await.h"
#include "support/DatabaseRows.h"
#include "support/ProgramPopupProbe.h"
#include "support/RunningProgram.h"
#include "support/SeedHistory.h"
#include "support/TempDir.h"
#include "support/VirtualClock.h"

#include <QFile>
#include <chrono>
#include <gtest/gtest.h>

using namespace brindle;
using namespace std::chrono_literals;

namespace {

constexpr std::int64_t kDayMs = 24LL * 60 * 60 * 1000;
const QString firedLine = QStringLiteral("hotkey Win+Shift+V fired");

void press(const QString& keys) {
    test::runTool(QStringLiteral("xdotool"),
                  QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("60")} +
                      keys.split(u' '));
}

} // namespace

// The real program's settings page, reached and worked with the keyboard alone: the hotkey
// shows the popup, Tab and Space open the settings; in the retention drop-down "7" picks
// 7 days, which trims the old entries at once; further down, Space on the start-on-login switch
// writes the login entry for this very executable.
TEST(ProgramSettings, KeyboardChoicesTakeEffectAtOnce) {
    test::TempDir dir;
    test::VirtualClock past(SystemClock::instance().nowMs() - 10 * kDayMs);
    ASSERT_NO_FATAL_FAILURE(
        test::seedHistory(dir.path(), {QStringLiteral("old one"), QStringLiteral("old two")}, past));
    ASSERT_NO_FATAL_FAILURE(
        test::seedHistory(dir.path(), {QStringLiteral("recent")}, SystemClock::instance()));
    dir.write(QString::fromLatin1(SettingsStore::kFileName), R"({"maxEntries":2000,"retentionDays":0})");
    test::RunningProgram::Options options;
    options.capture = false;
    test::RunningProgram program(dir.path(), options);
    const auto live = [&] { return test::rowsIn(program.databasePath(), "deleted = 0"); };
    ASSERT_EQ(live(), 3) << "nothing is trimmed while the retention is forever";

    press(QStringLiteral("super+shift+v"));
    ASSERT_TRUE(program.waitForLog(firedLine));
    ASSERT_TRUE(test::waitForPopup(true)) << "the popup did not show with the keyboard focus";
    // From the search field: the settings button, then the page's first controls in order.
    press(QStringLiteral("Tab space"));
    press(QStringLiteral("Tab Tab Tab 7"));
    ASSERT_TRUE(test::spinUntil([&] { return live() == 1; })) << "7 days did not trim; the log:\n"
                                                              << program.log().toStdString();
    EXPECT_EQ(test::rowsIn(program.databasePath(), "deleted = 0 AND body_text = 'recent'"), 1);
    const QString settingsFile = QString::fromUtf8(dir.read(QString::fromLatin1(SettingsStore::kFileName)));
    EXPECT_TRUE(settingsFile.contains(QStringLiteral("\"maxEntries\":2000,\"retentionDays\":7")))
        << "only the retention changed: " << settingsFile.toStdString();

    // Past the four modifier chips and the main key to the switch.
    press(QStringLiteral("Tab Tab Tab Tab Tab Tab space"));
    const QString entry = program.configHome() + QStringLiteral("/autostart/brindle.desktop");
    ASSERT_TRUE(test::spinUntil([&] { return QFile::exists(entry); })) << "no login entry; the log:\n"
                                                                       << program.log().toStdString();
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("\nExec=\"" + test::RunningProgram::binaryPath().toUtf8() + "\"\n"));
    EXPECT_EQ(program.stop(), 0);
}
