// The real program serving a 50 MiB phone installer over loopback to a paired engine in this
// process: throughput from the request to the last chunk received, and how far the serving
// program's peak resident memory rises while it serves (it streams the file, so far less than
// the file's size).
#include "BenchEngine.h"
#include "support/FreePort.h"
#include "support/RunningProgram.h"
#include "sync/PairedDataDir.h"
#include "sync/SyncServiceProbe.h"

#include <QElapsedTimer>
#include <QFile>
#include <benchmark/benchmark.h>

using namespace brindle;

namespace {

constexpr qint64 kInstallerBytes = 50LL * 1024 * 1024;

// A field of /proc/<pid>/status in bytes ("VmHWM", "VmRSS").
qint64 statusBytes(qint64 pid, const QByteArray& field) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n')) {
        // The colon is part of the match, so a field whose name merely begins the same way is not
        // taken for this one.
        if (line.startsWith(field + ':')) {
            // A line such as "VmHWM:   51200 kB" is cut after the colon and trimmed to "51200 kB";
            // its first word times 1024 gives 52,428,800 bytes.
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong() * 1024;
        }
    }
    // Reached when no line carries the field, and also when the status file could not be read,
    // since the text is then empty.
    return -1;
}

void BM_ServeInstaller(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        test::TempDir dir;
        BenchEngine phone(QStringLiteral("phone"));
        // The program's keys are made here rather than by the program, so that the phone can be
        // given the public half before the two ever connect.
        const NoiseKeyPair programKeys = NoiseKeys::generate();
        const QString dataDir = dir.file(QStringLiteral("data"));
        PairedDevice phoneRecord;
        phoneRecord.id = phone.id;
        phoneRecord.name = phone.id;
        phoneRecord.pub = phone.service.identity().pubHex();
        phoneRecord.addedMs = 1;
        test::preparePairedDataDir(dataDir, programKeys, phoneRecord);
        {
            // The inner scope closes the file, which writes out what is still buffered, before the
            // program is started on this directory.
            QFile installer(dataDir + QStringLiteral("/brindle.apk"));
            installer.open(QIODevice::WriteOnly);
            const QByteArray block(1024 * 1024, 'i');
            for (qint64 written = 0; written < kInstallerBytes; written += block.size()) {
                installer.write(block);
            }
        }
        // The port is picked on this side and passed in the environment, so the phone knows where
        // to dial.
        const quint16 port = test::freePort();
        test::RunningProgram::Options options;
        options.deviceId = QStringLiteral("server");
        options.capture = false;
        options.environment << QStringLiteral("KESTREL_SYNC_PORT=%1").arg(port)
                            << QStringLiteral("QT_QPA_PLATFORM=offscreen") << QStringLiteral("DISPLAY=");
        test::RunningProgram program(dataDir, options);
        PairedDevice programRecord;
        programRecord.id = QStringLiteral("server");
        programRecord.name = programRecord.id;
        programRecord.pub = QString::fromLatin1(programKeys.publicKey.toHex());
        programRecord.addedMs = 1;
        phone.paired.upsert(programRecord);
        // The program needs a moment before it listens, so the phone dials again until a dial
        // comes back with an empty result.
        test::spinUntil([&] { return !test::await(phone.service.dial(QStringLiteral("127.0.0.1"), port)); });
        test::spinUntil([&] { return phone.synced() == 1; });
        const qint64 pid = program.process().processId();
        // Read once the link is synced and before the request, so the memory for starting up and
        // connecting belongs to the baseline and not to the growth.
        const qint64 peakBefore = statusBytes(pid, "VmHWM");

        QElapsedTimer elapsed;
        double seconds = 0;
        QObject::connect(&phone.service, &SyncService::changed, &phone.service, [&] {
            // Only the first change that shows full progress is timed; the test for 0 keeps later
            // changes from overwriting it.
            if (seconds == 0 && phone.service.apkProgress() == 1.0) {
                seconds = double(elapsed.nsecsElapsed()) / 1e9;
            }
        });
        state.ResumeTiming();
        elapsed.start();
        SyncServiceProbe::conns(phone.service).front()->bridge->sendControl(Json{{"t", "request-apk"}});
        // This wait may last longer than the transfer, but the reported time is the one taken in
        // the handler above.
        test::spinUntil([&] { return phone.service.apkUpdatePath().has_value(); }, std::chrono::seconds(120));
        state.PauseTiming();
        const qint64 peakAfter = statusBytes(pid, "VmHWM");
        {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
            stat.open(QIODevice::ReadOnly);
            const QList<QByteArray> fields = stat.readAll().split(' ');
            // Fields 13 and 14, counted from 0, are the user and system time in clock ticks, taken
            // here as 100 a second: 30 and 12 ticks make 0.42 s. They cover the process since its
            // start, not just the transfer.
            state.counters["server_cpu_s"] =
                double(fields.value(13).toLongLong() + fields.value(14).toLongLong()) / 100;
        }
        state.SetIterationTime(seconds);
        // Throughput counts in millions of bytes, the memory figures below in units of 2^20. At
        // 0.5 s the 52,428,800 bytes give about 104.9 MB/s. Each iteration overwrites the
        // counters, so the report shows the last one.
        state.counters["MB_per_s"] = seconds > 0 ? double(kInstallerBytes) / 1e6 / seconds : 0;
        state.counters["server_peak_before_MiB"] = double(peakBefore) / (1 << 20);
        state.counters["server_peak_after_MiB"] = double(peakAfter) / (1 << 20);
        state.counters["server_peak_growth_MiB"] = double(peakAfter - peakBefore) / (1 << 20);
        // Compares the size only, not the contents.
        state.counters["verified"] = QFile(*phone.service.apkUpdatePath()).size() == kInstallerBytes ? 1 : 0;
        program.stop();
        // The library pauses the timer itself when the loop ends, and the next iteration begins
        // with a pause, so it must be running again here.
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ServeInstaller)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
