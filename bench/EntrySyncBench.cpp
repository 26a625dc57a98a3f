// Two sync engines over loopback, on real time: how long a device with an empty history takes
// to receive 2,000 text entries from a linked one, the rate at which a 50 MiB image crosses
// (beside the rate of a plain TCP connection on the same loopback in the same run), and how long
// a new entry takes from the broadcast on one device to the other's clipboard.
#include "BenchEngine.h"
#include "core/Hashing.h"
#include "data/ClipRepository.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <benchmark/benchmark.h>

using namespace brindle;

namespace {

constexpr int kEntries = 2000;
constexpr qint64 kImageBytes = 50LL * 1024 * 1024;

ClipEntry textEntry(int i, std::int64_t physical) {
    ClipEntry entry;
    entry.id = QStringLiteral("entry-%1").arg(i);
    entry.hlc = Hlc{physical, 0, QStringLiteral("source")};
    entry.text = QStringLiteral("a copied line of ordinary length, number %1").arg(i);
    entry.contentHash = sha256Hex(entry.text->toUtf8());
    entry.byteSize = entry.text->toUtf8().size();
    return entry;
}

// Links two engines that trust each other and waits until both see the link synced.
void link(BenchEngine& from, BenchEngine& to) {
    from.trust(to);
    to.trust(from);
    test::await(from.service.dial(QStringLiteral("127.0.0.1"), to.port()));
    test::spinUntil([&] { return from.synced() == 1 && to.synced() == 1; }, std::chrono::seconds(30));
}

// Notices when an entry has arrived in an engine's history: looked for after every change.
struct ArrivalWatch {
    ArrivalWatch(BenchEngine& engine, QString id) : engine(engine), id(std::move(id)) {
        QObject::connect(&engine.history.repository, &ClipRepository::historyChanged,
                         &engine.history.repository, [this] { look(); });
    }
    QCoro::Task<> look() {
        auto finding = engine.history.repository.byId(id);
        const std::optional<ClipEntry> found = co_await finding;
        arrived = arrived || found.has_value();
    }
    BenchEngine& engine;
    QString id;
    bool arrived = false;
};

// From dial to the last of 2,000 entries merged on the empty side; the entries are an hour old,
// so none goes to the clipboard.
void BM_InitialSyncOf2000Texts(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto source = std::make_unique<BenchEngine>(QStringLiteral("source"));
        auto empty = std::make_unique<BenchEngine>(QStringLiteral("empty"));
        const std::int64_t hourAgo = SystemClock::instance().nowMs() - 3'600'000;
        for (int i = 0; i < kEntries; ++i) {
            test::await(source->history.repository.applyRemote(textEntry(i, hourAgo + i)));
        }
        // The oldest entry goes in the last batch.
        ArrivalWatch last(*empty, textEntry(0, 0).id);
        state.ResumeTiming();
        QElapsedTimer elapsed;
        elapsed.start();
        link(*empty, *source);
        test::spinUntil([&] { return last.arrived; }, std::chrono::seconds(60));
        state.SetIterationTime(double(elapsed.nsecsElapsed()) / 1e9);
        state.counters["entries"] = double(test::await(empty->history.repository.syncSnapshot()).size());
    }
}
BENCHMARK(BM_InitialSyncOf2000Texts)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// MB/s of a plain TCP connection on loopback carrying the same number of bytes, read as they come.
double rawLoopbackMBps(const QByteArray& bytes) {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    QTcpSocket sender;
    sender.connectToHost(QHostAddress::LocalHost, server.serverPort());
    test::spinUntil([&] { return server.hasPendingConnections(); });
    std::unique_ptr<QTcpSocket> receiver(server.nextPendingConnection());
    qint64 received = 0;
    QObject::connect(receiver.get(), &QTcpSocket::readyRead, receiver.get(),
                     [&] { received += receiver->readAll().size(); });
    QElapsedTimer elapsed;
    elapsed.start();
    sender.write(bytes);
    test::spinUntil([&] { return received >= bytes.size(); }, std::chrono::seconds(60));
    return double(bytes.size()) / 1e6 / (double(elapsed.nsecsElapsed()) / 1e9);
}

// From the broadcast of a 50 MiB image entry to its file saved on the other side (sent in 48 KiB
// chunks as Base64 inside the encrypted session, checked against its digest, written to disk).
void BM_ImageOf50MiB(benchmark::State& state) {
    BenchEngine source(QStringLiteral("source"));
    BenchEngine target(QStringLiteral("target"));
    link(target, source);
    const QByteArray bytes = secureRandomBytes(kImageBytes);
    const ClipEntry image = benchImage(bytes);
    test::await(source.history.repository.applyRemote(image));
    test::await(source.history.blobs.save(*image.blobRef, bytes));
    double rawMBps = 0;
    for (auto _ : state) {
        state.PauseTiming();
        target.history.savedBlobs.clear();
        QFile::remove(target.history.blobs.fileOf(*image.blobRef));
        rawMBps = rawLoopbackMBps(bytes);
        state.ResumeTiming();
        QElapsedTimer elapsed;
        elapsed.start();
        test::await(source.service.broadcastEntry(image), std::chrono::seconds(120));
        test::spinUntil([&] { return !target.history.savedBlobs.isEmpty(); }, std::chrono::seconds(120));
        const double seconds = double(elapsed.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        state.counters["MB/s"] = double(kImageBytes) / 1e6 / seconds;
        state.counters["raw TCP MB/s"] = rawMBps;
        state.counters["share of raw"] = double(kImageBytes) / 1e6 / seconds / rawMBps;
    }
}
BENCHMARK(BM_ImageOf50MiB)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// From a new entry stored and broadcast on one device to its text on the other's clipboard, 20
// times; the iteration's time is their median.
void BM_LivePushToClipboard(benchmark::State& state) {
    BenchEngine source(QStringLiteral("source"));
    BenchEngine target(QStringLiteral("target"));
    link(target, source);
    int pushed = 0;
    for (auto _ : state) {
        std::vector<double> millis;
        for (int i = 0; i < 20; ++i) {
            const std::size_t before = target.history.clipboard.writtenTexts.size();
            const QString text = QStringLiteral("live push %1").arg(pushed++);
            QElapsedTimer elapsed;
            elapsed.start();
            const auto entry = test::await(source.history.repository.addCaptured(
                ClipType::text, sha256Hex(text.toUtf8()), text, std::nullopt, text.toUtf8().size()));
            test::await(source.service.broadcastEntry(*entry));
            test::spinUntil([&] { return target.history.clipboard.writtenTexts.size() > before; });
            millis.push_back(double(elapsed.nsecsElapsed()) / 1e6);
        }
        std::sort(millis.begin(), millis.end());
        const double median = (millis[9] + millis[10]) / 2;
        state.SetIterationTime(median / 1000);
        state.counters["median ms"] = median;
        state.counters["max ms"] = millis.back();
    }
}
BENCHMARK(BM_LivePushToClipboard)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
