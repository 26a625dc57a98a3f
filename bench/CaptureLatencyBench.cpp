// Time from another program copying (xclip started) to the watcher's capture, on a private
// Xvfb with the real platform watcher and the system clock.
#include "core/Clock.h"
#include "platform/ClipboardBackend.h"
#include "platform/ClipboardWatcher.h"
#include "platform/PngCodec.h"
#include "support/Await.h"
#include "support/XvfbFixture.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <memory>
#include <random>

namespace {

// Takes the samples by value because it sorts them, and needs at least one. The position is
// rounded to the nearest sample: for 30 samples and p = 0.9, 0.9 * 29 + 0.5 = 26.6 gives index 26.
// The clamp keeps p = 1 on the last sample.
double percentile(std::vector<double> samples, double p) {
    std::sort(samples.begin(), samples.end());
    const auto index =
        std::size_t(std::clamp(p * double(samples.size() - 1) + 0.5, 0.0, double(samples.size() - 1)));
    return samples[index];
}

// Copies `data` with xclip and measures until the capture arrives: the whole way, and the
// part after X11 reported the change to us.
void measureCopies(benchmark::State& state, const std::function<QByteArray(int)>& content,
                   const QString& target) {
    auto watcher = brindle::createPlatformWatcher(brindle::SystemClock::instance());
    int captured = 0;
    QElapsedTimer timer;
    qint64 noticedAt = -1;
    QObject::connect(watcher.get(), &brindle::ClipboardWatcher::captured, [&] { ++captured; });
    QObject::connect(watcher->clipboardBackend(), &brindle::ClipboardBackend::changed, [&] {
        // One copy may be reported more than once; only the first report of a round counts, and -1
        // marks that none has come yet.
        if (noticedAt < 0) {
            noticedAt = timer.nsecsElapsed();
        }
    });
    std::vector<double> total;
    std::vector<double> afterNotice;
    int round = 0;
    for (auto _ : state) {
        const QByteArray data = content(round++);
        QStringList args{QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-i")};
        if (!target.isEmpty()) {
            args << QStringLiteral("-t") << target;
        }
        QProcess xclip;
        // xclip leaves a process behind to serve the selection; this way it does not hold an
        // output pipe of ours open.
        xclip.setStandardOutputFile(QProcess::nullDevice());
        // Taken before xclip starts, so that the wait below ends only on a capture that arrives
        // after this point.
        const int before = captured;
        noticedAt = -1;
        // Started before the process is, so the total includes the time to launch xclip.
        timer.start();
        xclip.start(QStringLiteral("xclip"), args);
        xclip.write(data);
        // xclip reads its input to the end before it offers the selection, so without this the
        // copy would never happen.
        xclip.closeWriteChannel();
        if (!brindle::test::spinUntil([&] { return captured > before; })) {
            state.SkipWithError("no capture within 10 s");
            return;
        }
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        state.SetIterationTime(ms / 1e3);
        total.push_back(ms);
        // With a capture at 12 ms and the change noticed at 9,000,000 ns, 3 ms are left for our
        // own part.
        afterNotice.push_back(ms - double(noticedAt) / 1e6);
        // Outside the measured time; a QProcess destroyed while its program still runs would kill
        // it.
        xclip.waitForFinished();
    }
    state.counters["median_ms"] = percentile(total, 0.5);
    state.counters["p90_ms"] = percentile(total, 0.9);
    state.counters["after_notice_median_ms"] = percentile(afterNotice, 0.5);
    state.counters["after_notice_p90_ms"] = percentile(afterNotice, 0.9);
    watcher->dispose();
}

void BM_textCopyToCapture(benchmark::State& state) {
    measureCopies(state, [](int i) { return QByteArray("copied text number ") + QByteArray::number(i); }, {});
}
BENCHMARK(BM_textCopyToCapture)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);

// About 1 MB of PNG: noise does not compress.
void BM_imageCopyToCapture(benchmark::State& state) {
    // The fixed seed gives the same images on every run. Ten are made for ten iterations, so none
    // is copied twice and each copy is a real change of content.
    std::mt19937 rng(3);
    std::vector<QByteArray> pngs;
    for (int i = 0; i < 10; ++i) {
        brindle::RgbaImage image{512, 512, QByteArray(512 * 512 * 4, Qt::Uninitialized)};
        for (char& c : image.pixels) {
            c = char(rng() & 0xFF);
        }
        pngs.push_back(brindle::encodePng(image));
    }
    state.counters["png_kB"] = double(pngs.front().size()) / 1024;
    measureCopies(
        state, [&](int i) { return pngs[std::size_t(i) % pngs.size()]; }, QStringLiteral("image/png"));
}
BENCHMARK(BM_imageCopyToCapture)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Takes the benchmark flags out of the arguments before Qt sees them.
    benchmark::Initialize(&argc, argv);
    // The display must be up and the platform chosen before the application object is built,
    // because that is when Qt connects to the X server.
    brindle::test::XvfbFixture xvfb;
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
