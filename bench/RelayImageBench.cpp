// A 50 MiB image between two sync engines through the brindle-relay program on loopback, beside
// the same image over a direct link in the same run: from the broadcast of the entry to its
// file saved on the other side. The relay runs as a process of its own, as it would on a server.
#include "BenchEngine.h"
#include "support/RelayProgram.h"
#include "sync/RelayClient.h"

#include <QElapsedTimer>
#include <QFile>
#include <benchmark/benchmark.h>

using namespace brindle;

namespace {

constexpr qint64 kImageBytes = 50LL * 1024 * 1024;

// brindle-relay on a port of the system's choice, with the bench's engines in one group.
test::RelayProgram startRelay(const test::TempDir& dir) {
    QFile groups(dir.file(QStringLiteral("groups")));
    groups.open(QIODevice::WriteOnly);
    groups.write("bench: relayed-source relayed-target\n");
    groups.close();
    return test::RelayProgram(
        {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--groups"), groups.fileName()});
}

// Seconds from the broadcast of `image` on `source` to its file saved by `target`.
double imageSeconds(BenchEngine& source, BenchEngine& target, const ClipEntry& image) {
    target.history.savedBlobs.clear();
    QFile::remove(target.history.blobs.fileOf(*image.blobRef));
    QElapsedTimer elapsed;
    elapsed.start();
    test::await(source.service.broadcastEntry(image), std::chrono::seconds(120));
    test::spinUntil([&] { return !target.history.savedBlobs.isEmpty(); }, std::chrono::seconds(120));
    return double(elapsed.nsecsElapsed()) / 1e9;
}

void BM_ImageOf50MiBThroughTheRelay(benchmark::State& state) {
    const test::TempDir dir;
    test::RelayProgram relay = startRelay(dir);
    const QUrl relayUrl(QStringLiteral("ws://127.0.0.1:%1").arg(relay.port()));
    BenchEngine directSource(QStringLiteral("direct-source"));
    BenchEngine directTarget(QStringLiteral("direct-target"));
    directSource.trust(directTarget);
    directTarget.trust(directSource);
    test::await(directTarget.service.dial(QStringLiteral("127.0.0.1"), directSource.port()));
    // The relayed pair has never met: the relay offers them to each other and they pair on their own.
    BenchEngine relayedSource(QStringLiteral("relayed-source"));
    BenchEngine relayedTarget(QStringLiteral("relayed-target"));
    for (BenchEngine* engine : {&relayedSource, &relayedTarget}) {
        RelayClientOptions options;
        options.url = relayUrl;
        engine->service.attachRelay(std::make_unique<RelayClient>(engine->service.identity(), options));
    }
    test::spinUntil(
        [&] {
            return directSource.synced() == 1 && directTarget.synced() == 1 && relayedSource.synced() == 1 &&
                   relayedTarget.synced() == 1;
        },
        std::chrono::seconds(30));

    const QByteArray bytes = secureRandomBytes(kImageBytes);
    const ClipEntry image = benchImage(bytes);
    for (BenchEngine* source : {&directSource, &relayedSource}) {
        test::await(source->history.repository.applyRemote(image));
        test::await(source->history.blobs.save(*image.blobRef, bytes));
    }
    for (auto _ : state) {
        state.PauseTiming();
        const double direct = imageSeconds(directSource, directTarget, image);
        state.ResumeTiming();
        const double relayed = imageSeconds(relayedSource, relayedTarget, image);
        state.SetIterationTime(relayed);
        state.counters["relay MB/s"] = double(kImageBytes) / 1e6 / relayed;
        state.counters["direct MB/s"] = double(kImageBytes) / 1e6 / direct;
        state.counters["relay/direct"] = direct / relayed;
    }
}
BENCHMARK(BM_ImageOf50MiBThroughTheRelay)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
