// Time from the hotkey press to the popup drawn with a full list of 200 entries, on a private
// Xvfb with the real hotkey, window and QML: the whole way from an xdotool key press, and the
// part from show() to the first frame.
#include "core/Hashing.h"
#include "core/SettingsStore.h"
#include "platform/GlobalHotkey.h"
#include "state/Registry.h"
#include "support/Await.h"
#include "support/XvfbFixture.h"
#include "ui/AppState.h"
#include "ui/PopupUi.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace brindle;

namespace {

QCoro::Task<> seed(Registry& registry, int count) {
    for (int i = 0; i < count; ++i) {
        const QString text = QStringLiteral("entry %1: ").arg(i) +
                             QStringLiteral("lorem ipsum dolor sit amet ").repeated(1 + i % 7);
        auto added = registry.repository().addCaptured(ClipType::text, sha256Hex(text.toUtf8()), text,
                                                       std::nullopt, text.toUtf8().size());
        co_await added;
    }
}

struct Popup {
    QTemporaryDir dir;
    SettingsStore settings;
    Registry registry{{QStringLiteral("bench"), dir.path(), &settings, &SystemClock::instance(), {}}};
    PopupUi ui{registry};
    AppState state{registry, ui, createPlatformHotkey(), createPlatformAutoStart(dir.path())};

    Popup() {
        test::await(seed(registry, 200), std::chrono::minutes(2));
        state.initState(true);
        test::spinUntil([&] { return ui.history().model()->rowCount() == 200; });
    }

    // Waits for the next frame of the popup after `trigger`; the time until it in seconds.
    double timeToFrame(const std::function<void()>& trigger) {
        bool drawn = false;
        const auto connection =
            QObject::connect(ui.window(), &QQuickWindow::frameSwapped, [&] { drawn = true; });
        QElapsedTimer timer;
        timer.start();
        trigger();
        test::spinUntil([&] { return drawn && ui.popup().isVisible(); });
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        QObject::disconnect(connection);
        ui.popup().hide();
        test::spinUntil([&] { return !ui.window()->isVisible(); });
        return seconds;
    }
};

// Made on first use, destroyed before the application object.
std::unique_ptr<Popup> thePopup;

Popup& popup() {
    if (!thePopup) {
        thePopup = std::make_unique<Popup>();
    }
    return *thePopup;
}

void BM_hotkeyToDrawnPopup(benchmark::State& state) {
    for (auto _ : state) {
        QProcess xdotool;
        state.SetIterationTime(popup().timeToFrame([&xdotool] {
            xdotool.start(QStringLiteral("xdotool"),
                          {QStringLiteral("key"), QStringLiteral("super+shift+v")});
        }));
        // The key releases must be through before the next press, or the two mix.
        xdotool.waitForFinished();
    }
}
BENCHMARK(BM_hotkeyToDrawnPopup)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_showToDrawnPopup(benchmark::State& state) {
    for (auto _ : state) {
        state.SetIterationTime(popup().timeToFrame([] { popup().ui.popup().show(); }));
    }
}
BENCHMARK(BM_showToDrawnPopup)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    test::XvfbFixture xvfb;
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    thePopup.reset();
    return 0;
}
