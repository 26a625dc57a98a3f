// The sync engine over loopback, on real time: how long a paired device takes from dial to a
// synced link, how many handshakes the listener completes per second with 50 devices dialling at
// once, and the resident memory an open synced link costs.
#include "BenchEngine.h"

#include <QElapsedTimer>
#include <QFile>
#include <benchmark/benchmark.h>
#include <unistd.h>

using namespace brindle;

namespace {

qint64 residentBytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    statm.open(QIODevice::ReadOnly);
    return statm.readAll().split(' ').value(1).toLongLong() * sysconf(_SC_PAGESIZE);
}

// Dial to synced for a device the listener already trusts; the link is closed between rounds.
void BM_DialToSynced(benchmark::State& state) {
    BenchEngine listener(QStringLiteral("listener"));
    BenchEngine dialler(QStringLiteral("dialler"));
    listener.trust(dialler);
    dialler.trust(listener);
    std::vector<double> millis;
    for (auto _ : state) {
        QElapsedTimer elapsed;
        elapsed.start();
        test::await(dialler.service.dial(QStringLiteral("127.0.0.1"), listener.port()));
        test::spinUntil([&] { return dialler.synced() == 1 && listener.synced() == 1; });
        const double ms = double(elapsed.nsecsElapsed()) / 1e6;
        millis.push_back(ms);
        state.SetIterationTime(ms / 1000);
        state.PauseTiming();
        dialler.service.closePeer(dialler.service.peers().first().key);
        test::spinUntil(
            [&] { return dialler.service.peers().isEmpty() && listener.service.peers().isEmpty(); });
        state.ResumeTiming();
    }
    std::sort(millis.begin(), millis.end());
    state.counters["median_ms"] = millis[millis.size() / 2];
}
BENCHMARK(BM_DialToSynced)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

// 50 trusted devices dial the listener at the same moment; handshakes per second until all are
// synced, and the resident memory each open link adds (both of its ends live in this process).
void BM_FiftyDiallersAtOnce(benchmark::State& state) {
    constexpr int kDiallers = 50;
    for (auto _ : state) {
        state.PauseTiming();
        BenchEngine listener(QStringLiteral("listener"));
        std::vector<std::unique_ptr<BenchEngine>> diallers;
        for (int i = 0; i < kDiallers; ++i) {
            diallers.push_back(std::make_unique<BenchEngine>(QStringLiteral("dialler-%1").arg(i)));
            listener.trust(*diallers.back());
            diallers.back()->trust(listener);
        }
        const qint64 before = residentBytes();
        state.ResumeTiming();
        QElapsedTimer elapsed;
        elapsed.start();
        std::vector<QCoro::Task<std::optional<QString>>> dials;
        for (auto& dialler : diallers) {
            dials.push_back(dialler->service.dial(QStringLiteral("127.0.0.1"), listener.port()));
        }
        test::spinUntil([&] { return listener.synced() == kDiallers; }, std::chrono::seconds(60));
        const double seconds = double(elapsed.nsecsElapsed()) / 1e9;
        state.PauseTiming();
        state.counters["handshakes_per_s"] = kDiallers / seconds;
        state.counters["synced"] = listener.synced();
        state.counters["rss_per_link_KiB"] = double(residentBytes() - before) / kDiallers / 1024;
        for (auto& dial : dials) {
            test::await(std::move(dial));
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FiftyDiallersAtOnce)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
