// Two sync engines over loopback, on real time: how long a device with an empty history takes
// to receive 2,000 text entries from a linked one, the rate at which a 50 MiB image crosses
// (beside the rate of a plain TCP connection on the same loopback in the same run), and how long
// a new entry takes from the broadcast on one device to the other's clipboard. The image goes
// both between engines on one thread, where the two sides' work adds up, and from an engine on a
// thread of its own, as between two programs.
#include "BenchEngine.h"
#include "core/Hashing.h"
#include "data/ClipRepository.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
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

// Runs this thread's loop until `condition` holds, asleep between events (test::spinUntil spins),
// so that an engine on another thread and the thread pool have the cores; a timer wakes it for
// conditions that other threads make true.
template <typename F> void waitUntil(F condition) {
    QTimer wake;
    wake.start(1);
    while (!condition()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

// An engine that runs on a thread of its own, like another program, or on this one. Its work is
// handed to it there; this thread keeps its loop running meanwhile.
class EngineOnThread {
public:
    EngineOnThread(const QString& id, bool ownThread) : _context(new QObject) {
        if (ownThread) {
            _thread.start();
            _context->moveToThread(&_thread);
        }
        run([this, id] {
            _clock = std::make_unique<SystemClock>();
            _engine = std::make_unique<BenchEngine>(id, *_clock);
        });
    }
    ~EngineOnThread() {
        run([this] {
            _engine.reset();
            _clock.reset();
        });
        _context->deleteLater();
        _thread.quit();
        _thread.wait();
    }

    // Starts `work(engine)` on the engine's thread; `done` is set when it has returned.
    template <typename F> void post(F work, std::atomic<bool>& done) {
        done = false;
        QMetaObject::invokeMethod(_context, [this, work, &done] {
            work(*_engine);
            done = true;
        });
    }
    template <typename F> void run(F work) {
        std::atomic<bool> done;
        post([&work](BenchEngine&) { work(); }, done);
        waitUntil([&] { return done.load(); });
    }
    template <typename F> void with(F work) {
        run([&] { work(*_engine); });
    }

private:
    QThread _thread;
    QObject* _context;
    std::unique_ptr<SystemClock> _clock;
    std::unique_ptr<BenchEngine> _engine;
};

// Links an engine of this thread to one that may run on its own.
void link(BenchEngine& from, EngineOnThread& to) {
    QString toId;
    QString toPub;
    quint16 toPort = 0;
    to.with([&](BenchEngine& engine) {
        engine.trust(from);
        toId = engine.id;
        toPub = engine.service.identity().pubHex();
        toPort = engine.port();
    });
    from.trust(toId, toPub);
    test::await(from.service.dial(QStringLiteral("127.0.0.1"), toPort));
    int toSynced = 0;
    test::spinUntil(
        [&] {
            to.with([&](BenchEngine& engine) { toSynced = engine.synced(); });
            return from.synced() == 1 && toSynced == 1;
        },
        std::chrono::seconds(30));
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

// Seconds a plain TCP connection on loopback takes to carry the same bytes, read as they come.
double rawLoopbackSeconds(const QByteArray& bytes) {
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
    waitUntil([&] { return received >= bytes.size(); });
    return double(elapsed.nsecsElapsed()) / 1e9;
}

// A new image of random bytes, stored on `engine` with its file, as a capture stores it: the file
// first, so that no push of the entry finds it missing.
ClipEntry storeImage(BenchEngine& engine, int number, const QByteArray& bytes) {
    ClipEntry image = benchImage(bytes);
    image.id = QStringLiteral("image-%1").arg(number);
    test::await(engine.history.blobs.save(*image.blobRef, bytes));
    test::await(engine.history.repository.applyRemote(image));
    return image;
}

// From the broadcast of a 50 MiB image entry to its file saved on the other side (sent in 48 KiB
// chunks as Base64 inside the encrypted session, checked against its digest, written to disk).
// Each iteration sends a new image, so nothing of an earlier one is asked for again meanwhile.
// The argument is 1 when the sender runs on a thread of its own.
void BM_ImageOf50MiB(benchmark::State& state) {
    EngineOnThread source(QStringLiteral("source"), state.range(0) == 1);
    BenchEngine target(QStringLiteral("target"));
    link(target, source);
    double rawSeconds = 0;
    double seconds = 0;
    int number = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QByteArray bytes = secureRandomBytes(kImageBytes);
        ClipEntry image;
        source.with([&](BenchEngine& engine) { image = storeImage(engine, number++, bytes); });
        target.history.savedBlobs.clear();
        rawSeconds += rawLoopbackSeconds(bytes);
        state.ResumeTiming();
        QElapsedTimer elapsed;
        elapsed.start();
        std::atomic<bool> broadcast;
        source.post([&image](BenchEngine& engine) { engine.service.broadcastEntry(image); }, broadcast);
        waitUntil([&] { return !target.history.savedBlobs.isEmpty(); });
        const double iteration = double(elapsed.nsecsElapsed()) / 1e9;
        waitUntil([&] { return broadcast.load(); });
        state.SetIterationTime(iteration);
        seconds += iteration;
    }
    // Rates over all iterations, as the time shown is their mean.
    const double megabytes = double(kImageBytes) / 1e6 * double(state.iterations());
    state.counters["MB/s"] = megabytes / seconds;
    state.counters["raw TCP MB/s"] = megabytes / rawSeconds;
    state.counters["share of raw"] = rawSeconds / seconds;
}
BENCHMARK(BM_ImageOf50MiB)->Arg(0)->Arg(1)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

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
