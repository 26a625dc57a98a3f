// Typing a search into the real popup over a history of 100,000 entries, on a private Xvfb:
// xdotool types a 12-character text one key every 40 ms. Each run gives the time from the last
// key reaching the program to the first frame that shows the list for the whole text, and
// counts lists drawn after the list of a later keystroke (stale lists, which must never win).
#include "core/SettingsStore.h"
#include "platform/GlobalHotkey.h"
#include "state/Registry.h"
#include "support/Await.h"
#include "support/XvfbFixture.h"
#include "texts/HistoryTexts.h"
#include "ui/AppState.h"
#include "ui/HistoryController.h"
#include "ui/PopupUi.h"
#include "ui/PopupWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace brindle;

namespace {

constexpr int kRows = 100'000;

// Settings that keep the whole seeded history.
struct KeepEverything {
    SettingsStore store;
    KeepEverything() { store.update(store.settings().copyWith(10 * kRows, 3650, {}, {})); }
};

struct TypingRun {
    double lastKeyToListMs = 0;
    int listsDrawn = 0;
    int staleLists = 0;
};

class TypingPopup {
public:
    TypingPopup() {
        auto seeded = registry.database().run([](SqliteConnection& connection) {
            std::vector<ClipEntry> entries =
                benchTexts::makeHistory(kRows, QDateTime::currentMSecsSinceEpoch());
            // Tombstones as the program keeps them, without their text: a history whose
            // tombstones still hold theirs is cleared in steps at start, and the first runs would
            // measure that one-time clean-up instead of typing.
            for (ClipEntry& entry : entries) {
                if (entry.deleted) {
                    entry.text.reset();
                }
            }
            benchTexts::insertAll(connection, entries);
        });
        test::await(std::move(seeded), std::chrono::minutes(20));
        ui = std::make_unique<PopupUi>(registry);
        state = std::make_unique<AppState>(registry, *ui, createPlatformHotkey(),
                                           createPlatformAutoStart(dir.path()));
        state->initState(true);
        test::spinUntil([&] { return ui->history().model()->rowCount() == 200; }, std::chrono::minutes(1));
    }

    ~TypingPopup() {
        state.reset();
        ui.reset();
    }

    TypingRun type(const QString& text) {
        ui->history().setQuery(QString());
        ui->popup().show();
        test::spinUntil([&] { return ui->window()->isActive(); });

        QElapsedTimer clock;
        clock.start();
        std::optional<qint64> wholeTextAt; // the last key reached the search field
        std::optional<qint64> wholeListDrawnAt;
        int delivered = -1; // length of the text whose list waits for its frame
        std::vector<int> drawn;
        QObject context;
        QObject::connect(&registry.historyQuery(), &HistoryQueryNotifier::changed, &context, [&] {
            if (registry.historyQuery().value() == text) {
                wholeTextAt = clock.nsecsElapsed();
            }
        });
        QObject::connect(&ui->history(), &HistoryController::searchProgressed, &context, [&] {
            if (registry.history().ready() && !registry.historyQuery().value().isEmpty()) {
                delivered = int(registry.historyQuery().value().size());
                ui->window()->update(); // a list equal to the last one still gets its frame
            }
        });
        // Frames are swapped on the render thread; the context queues this to the main thread.
        QObject::connect(ui->window(), &QQuickWindow::frameSwapped, &context, [&] {
            if (delivered < 0) {
                return;
            }
            drawn.push_back(delivered);
            if (delivered == int(text.size()) && !wholeListDrawnAt) {
                wholeListDrawnAt = clock.nsecsElapsed();
            }
            delivered = -1;
        });

        QProcess xdotool;
        xdotool.start(QStringLiteral("xdotool"),
                      {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), text});
        test::spinUntil([&] { return xdotool.state() == QProcess::NotRunning && wholeListDrawnAt; },
                        std::chrono::seconds(30));
        ui->popup().hide();
        test::spinUntil([&] { return !ui->window()->isVisible(); });

        TypingRun run;
        if (wholeTextAt && wholeListDrawnAt) {
            run.lastKeyToListMs = double(*wholeListDrawnAt - *wholeTextAt) / 1e6;
        } else {
            run.lastKeyToListMs = -1;
        }
        run.listsDrawn = int(drawn.size());
        for (std::size_t i = 1; i < drawn.size(); ++i) {
            run.staleLists += drawn[i] < drawn[i - 1] ? 1 : 0;
        }
        return run;
    }

    QTemporaryDir dir;
    KeepEverything settings;
    Registry registry{{QStringLiteral("bench"), dir.path(), &settings.store, &SystemClock::instance(), {}}};
    std::unique_ptr<PopupUi> ui;
    std::unique_ptr<AppState> state;
};

// Made on first use, destroyed before the application object.
std::unique_ptr<TypingPopup> thePopup;

void typing(benchmark::State& state, const QString& text) {
    if (!thePopup) {
        thePopup = std::make_unique<TypingPopup>();
    }
    std::vector<double> latencies;
    int staleLists = 0;
    int listsDrawn = 0;
    for (auto _ : state) {
        const TypingRun run = thePopup->type(text);
        if (run.lastKeyToListMs < 0) {
            state.SkipWithError("the list for the whole text was never drawn");
            return;
        }
        state.SetIterationTime(run.lastKeyToListMs / 1000);
        latencies.push_back(run.lastKeyToListMs);
        staleLists += run.staleLists;
        listsDrawn += run.listsDrawn;
    }
    std::sort(latencies.begin(), latencies.end());
    state.counters["last_key_to_list_ms_median"] = latencies[latencies.size() / 2];
    state.counters["last_key_to_list_ms_max"] = latencies.back();
    state.counters["lists_drawn_per_run"] = double(listsDrawn) / double(latencies.size());
    state.counters["stale_lists"] = staleLists;
}

} // namespace

int main(int argc, char** argv) {
    test::XvfbFixture xvfb;
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    for (const char* text : {"meeting note", "deploy serve", "invoice 4471"}) {
        benchmark::RegisterBenchmark(
            (std::string("type 12 characters/") + text).c_str(),
            [text](benchmark::State& state) { typing(state, QString::fromUtf8(text)); })
            ->Iterations(10)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    thePopup.reset();
    return 0;
}
