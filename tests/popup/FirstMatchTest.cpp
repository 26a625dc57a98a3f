#include "core/Hashing.h"
#include "platform/FakeClipboardBackend.h"
#include "state/FakeWatcher.h"
#include "state/Registry.h"
#include "support/Await.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/VirtualClock.h"
#include "ui/HistoryController.h"
#include "ui/PopupWindow.h"

#include <functional>
#include <future>
#include <gtest/gtest.h>

using namespace brindle;

namespace {

// Holds the database thread in a statement of its own until opened, so every search issued
// meanwhile is still running; opens itself at the latest when it goes.
class DatabaseGate {
public:
    explicit DatabaseGate(AppDatabase& database) {
        std::shared_future<void> opened = _open.get_future().share();
        _held = database.run([opened](SqliteConnection&) { opened.wait(); });
    }
    ~DatabaseGate() { open(); }
    DatabaseGate(const DatabaseGate&) = delete;
    DatabaseGate& operator=(const DatabaseGate&) = delete;

    void open() {
        if (!_opened) {
            _opened = true;
            _open.set_value();
        }
    }

private:
    std::promise<void> _open;
    bool _opened = false;
    QCoro::Task<> _held;
};

class EnterOnARunningSearch;

// What happens after Enter while the search for the new text still runs, and what comes of it:
// the text copied, or else the log line of the skipped Enter and the first row finally shown.
struct AfterEnter {
    const char* name;
    std::function<void(EnterOnARunningSearch&)> act;
    std::optional<QString> copied;
    QString logged;
    QString shownAtLast;
};

void PrintTo(const AfterEnter& afterEnter, std::ostream* out) {
    *out << afterEnter.name;
}

// The history panel's controller on a virtual clock, its clipboard a fake, its history a real
// database whose thread the test can hold.
class EnterOnARunningSearch : public ::testing::TestWithParam<AfterEnter> {
public:
    EnterOnARunningSearch()
        : registry({QStringLiteral("enter-test"), dir.path(), &settings, &clock, [this](Clock&) {
                        auto watcher = std::make_unique<test::FakeWatcher>();
                        watcher->backend = &clipboard;
                        return watcher;
                    }}) {}

    void seed(const QString& text) {
        const QByteArray utf8 = text.toUtf8();
        auto added = registry.repository().addCaptured(ClipType::text, sha256Hex(utf8), text, std::nullopt,
                                                       utf8.size());
        ASSERT_TRUE(test::await(std::move(added)).has_value());
    }

    bool waitForFirstRow(const QString& text) {
        return test::spinUntil([&] {
            const auto& rows = history.model()->entries();
            return !rows.empty() && rows[0].text == text;
        });
    }

    test::LogCapture log;
    test::TempDir dir;
    test::VirtualClock clock;
    SettingsStore settings;
    test::FakeClipboardBackend clipboard;
    Registry registry;
    PopupWindow popup{clock};
    HistoryController history{registry, popup};
    std::unique_ptr<DatabaseGate> gate;
};

// Enter pressed right after typing, while the list still shows the rows of the text before:
// the copy is the first match of the new text once its search answers, never a row of the old
// list; a search that outlasts the wait, or text that changes first, copies nothing and says so.
TEST_P(EnterOnARunningSearch, CopiesOnlyAMatchOfTheTextAtEnter) {
    seed(QStringLiteral("alpha note"));
    seed(QStringLiteral("beta note"));
    seed(QStringLiteral("gamma note"));
    ASSERT_TRUE(waitForFirstRow(QStringLiteral("gamma note")));

    gate = std::make_unique<DatabaseGate>(registry.database());
    history.setQuery(QStringLiteral("alpha"));
    history.copyFirst();
    EXPECT_TRUE(clipboard.writtenTexts.empty()) << "Enter copied a row of the list shown before";

    GetParam().act(*this);
    if (GetParam().copied) {
        ASSERT_TRUE(test::spinUntil([&] { return !clipboard.writtenTexts.empty(); })) << "nothing was copied";
    } else {
        ASSERT_TRUE(test::spinUntil([&] { return log.count(GetParam().logged) == 1; }))
            << log.lines().join(u'\n').toStdString();
        gate->open();
        ASSERT_TRUE(waitForFirstRow(GetParam().shownAtLast));
    }
    const std::vector<QString> expected =
        GetParam().copied ? std::vector<QString>{*GetParam().copied} : std::vector<QString>{};
    EXPECT_EQ(clipboard.writtenTexts, expected);
}

const AfterEnter afterEnter[] = {
    {"Answers", [](EnterOnARunningSearch& test) { test.gate->open(); }, QStringLiteral("alpha note"), {}, {}},
    {"OutlastsTheWait",
     [](EnterOnARunningSearch& test) { test.clock.advance(HistoryController::kFirstMatchWait); },
     std::nullopt, QStringLiteral("enter skipped: the search did not finish in time"),
     QStringLiteral("alpha note")},
    {"TextChangesFirst", [](EnterOnARunningSearch& test) { test.history.setQuery(QStringLiteral("beta")); },
     std::nullopt, QStringLiteral("enter skipped: the search text changed before its search finished"),
     QStringLiteral("beta note")},
};

INSTANTIATE_TEST_SUITE_P(Search, EnterOnARunningSearch, ::testing::ValuesIn(afterEnter),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
