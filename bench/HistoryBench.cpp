// History queries, merges and captures on histories of 10,000 and 100,000 rows, and a capture
// made while a large excess of long texts is trimmed.
#include "core/Hashing.h"
#include "data/ClipRepository.h"
#include "data/FtsIndex.h"
#include "data/PairTokenizer.h"
#include "support/Await.h"
#include "support/TempDir.h"
#include "support/VirtualClock.h"
#include "texts/HistoryTexts.h"

#include <QFile>
#include <QGuiApplication>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <map>
#include <random>

namespace brindle {
namespace {

using test::await;

class History {
public:
    explicit History(int rows)
        : _repository(
              _database, _localClock, [this] { return _retention; }, _clock),
          _rows(rows) {
        std::vector<ClipEntry> entries = benchTexts::makeHistory(rows, _clock.nowMs());
        auto job = [entries](SqliteConnection& connection) { benchTexts::insertAll(connection, entries); };
        await(run(std::move(job)), std::chrono::minutes(10));
        _retention.maxEntries = 10 * rows; // reads and merges keep every row
    }

    ClipRepository& repository() { return _repository; }
    template <typename F> QCoro::Task<std::invoke_result_t<F&, SqliteConnection&>> run(F job) {
        co_return co_await _database.run(std::move(job));
    }
    RetentionPolicy& retention() { return _retention; }
    QString path() const { return _dir.file(QString::fromLatin1(AppDatabase::kFileName)); }
    test::VirtualClock& clock() { return _clock; }
    int rows() const { return _rows; }

private:
    test::TempDir _dir;
    test::VirtualClock _clock{1'700'000'000'000};
    AppDatabase _database{_dir.file(QString::fromLatin1(AppDatabase::kFileName))};
    LocalClock _localClock{_clock, QStringLiteral("local")};
    RetentionPolicy _retention;
    ClipRepository _repository;
    int _rows;
};

// Built once per size and kept for every case of that size; dropped before the application,
// whose event loop their databases need to close.
std::map<int, std::unique_ptr<History>>& histories() {
    static std::map<int, std::unique_ptr<History>> all;
    return all;
}

History& history(int rows) {
    auto& slot = histories()[rows];
    if (!slot) {
        slot = std::make_unique<History>(rows);
    }
    return *slot;
}

// Times each iteration and reports the median call as "median_us".
// Times `call(prepare())` on each iteration, leaving `prepare` out, and reports the median
// call as "median_us".
template <typename P, typename F> void timedEach(benchmark::State& state, P prepare, F call) {
    std::vector<double> micros;
    for (auto _ : state) {
        auto input = prepare();
        const auto start = std::chrono::steady_clock::now();
        call(std::move(input));
        micros.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    std::nth_element(micros.begin(), micros.begin() + micros.size() / 2, micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.SetItemsProcessed(state.iterations());
}

template <typename F> void timed(benchmark::State& state, F call) {
    timedEach(
        state, [] { return 0; }, [&call](int) { call(); });
}

void listBench(benchmark::State& state, std::optional<QString> query) {
    History& h = history(int(state.range(0)));
    std::size_t shown = 0;
    timed(state, [&] { shown = await(h.repository().history(query)).size(); });
    state.counters["rows_listed"] = double(shown);
}

void applyRemoteNew(benchmark::State& state) {
    History& h = history(int(state.range(0)));
    static int next = 0;
    ClipEntry entry;
    entry.hlc = Hlc{h.clock().nowMs() - 5'000'000, 0, QStringLiteral("peer")};
    entry.text = QStringLiteral("a remote entry about the project budget");
    entry.contentHash = sha256Hex(entry.text->toUtf8());
    entry.byteSize = entry.text->size();
    timed(state, [&] {
        entry.id = QStringLiteral("remote%1").arg(next++);
        benchmark::DoNotOptimize(await(h.repository().applyRemote(entry)));
    });
}

void applyRemoteKnown(benchmark::State& state) {
    History& h = history(int(state.range(0)));
    const ClipEntry known =
        *await(h.repository().byId(QStringLiteral("row%1").arg(h.rows() / 2, 8, 10, QLatin1Char('0'))));
    timed(state, [&] { benchmark::DoNotOptimize(await(h.repository().applyRemote(known))); });
}

// A newer copy of a known entry: INSERT OR REPLACE deletes the old row first.
void applyRemoteReplace(benchmark::State& state) {
    History& h = history(int(state.range(0)));
    ClipEntry known;
    for (int i = h.rows() / 3; known.id.isEmpty() || known.deleted; ++i) {
        known = *await(h.repository().byId(QStringLiteral("row%1").arg(i, 8, 10, QLatin1Char('0'))));
    }
    known.hlc.nodeId = QStringLiteral("peer");
    timed(state, [&] {
        ++known.hlc.counter;
        benchmark::DoNotOptimize(await(h.repository().applyRemote(known)));
    });
}

// Live unpinned rows: with this as the limit, the next capture trims exactly one row.
std::int64_t trimmable(History& h) {
    auto job = [](SqliteConnection& connection) {
        Statement count =
            connection.prepare("SELECT count(*) FROM clip_entries WHERE pinned = 0 AND deleted = 0");
        count.step();
        return count.integer(0);
    };
    return await(h.run(std::move(job)));
}

// Steady state: each capture stores one row and trims the oldest one.
void addCaptured(benchmark::State& state) {
    History& h = history(int(state.range(0)));
    h.retention().maxEntries = trimmable(h);
    static std::mt19937 random(7); // fresh texts on every run, so none is a duplicate
    // The text and its hash come from the capture pipeline, before the history sees them.
    const auto capturedText = [&h] {
        h.clock().advance(Millis(1000));
        const QString text = benchTexts::makeText(random);
        return std::pair(text, sha256Hex(text.toUtf8()));
    };
    timedEach(state, capturedText, [&h](std::pair<QString, QString> captured) {
        const auto& [text, hash] = captured;
        benchmark::DoNotOptimize(await(
            h.repository().addCaptured(ClipType::text, hash, text, std::nullopt, text.toUtf8().size())));
    });
    h.retention().maxEntries = 10 * h.rows();
}

// One trim that removes nothing, or the one row over the limit.
void trim(benchmark::State& state, bool removesOne) {
    History& h = history(int(state.range(0)));
    h.retention().maxEntries = trimmable(h);
    int next = 0;
    const auto rowOverLimit = [&] {
        if (removesOne) {
            ClipEntry entry;
            entry.id = QStringLiteral("trim%1").arg(next++);
            entry.hlc = Hlc{h.clock().nowMs() + next, 0, QStringLiteral("peer")};
            entry.text = QStringLiteral("one more row");
            entry.contentHash = entry.id;
            await(h.repository().applyRemote(entry));
        }
        return 0;
    };
    timedEach(state, rowOverLimit, [&h](int) { await(h.repository()._trim()); });
    h.retention().maxEntries = 10 * h.rows();
}

// The search index's upkeep in steps, on its own connection to the history's file: the check
// of every open, or a rebuild (of an index that is damaged or of an older form). A capture
// waits for at most one step, so the longest step is the figure that matters.
void indexUpkeep(benchmark::State& state, bool rebuild) {
    History& h = history(int(state.range(0)));
    std::vector<double> stepsMs;
    double totalMs = 0;
    for (auto _ : state) {
        SqliteConnection connection(h.path());
        pairTokenizer::install(connection);
        if (rebuild) {
            // A trigger of another form makes the index outdated, so open() rebuilds it.
            connection.exec("DROP TRIGGER clip_fts_delete");
            connection.exec("CREATE TRIGGER clip_fts_delete AFTER DELETE ON clip_entries BEGIN "
                            "DELETE FROM clip_fts WHERE rowid = old.rowid; END");
        }
        std::atomic<bool> available{false};
        std::atomic<bool> shortAvailable{false};
        FtsIndex index(available, shortAvailable);
        const auto start = std::chrono::steady_clock::now();
        index.open(connection);
        stepsMs.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        while (index.busy()) {
            const auto stepStart = std::chrono::steady_clock::now();
            index.step(connection);
            stepsMs.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - stepStart)
                    .count());
        }
        totalMs +=
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["open_ms"] = stepsMs.front();
    std::sort(stepsMs.begin() + 1, stepsMs.end());
    state.counters["median_step_ms"] = stepsMs[1 + (stepsMs.size() - 1) / 2];
    state.counters["p95_step_ms"] = stepsMs[1 + (stepsMs.size() - 1) * 95 / 100];
    state.counters["longest_step_ms"] = stepsMs.back();
    state.counters["steps"] = double(stepsMs.size()) / double(state.iterations());
    state.counters["total_ms"] = totalMs / double(state.iterations());
}

// Live entries of one text size, built once into a file that every run copies.
class LargeHistoryFile {
public:
    LargeHistoryFile(int rows, int textBytes) {
        std::mt19937 random(rows);
        std::vector<ClipEntry> entries;
        for (int i = 0; i < rows; ++i) {
            QString text;
            while (text.size() < textBytes) {
                text += benchTexts::makeText(random) + u' ';
            }
            text.truncate(textBytes);
            ClipEntry entry;
            entry.id = QStringLiteral("large%1").arg(i, 6, 10, QLatin1Char('0'));
            entry.hlc = Hlc{1'700'000'000'000 - (rows - i) * 1000LL, 0, QStringLiteral("bench")};
            entry.text = text;
            entry.contentHash = sha256Hex(text.toUtf8());
            entry.byteSize = text.toUtf8().size();
            entries.push_back(std::move(entry));
        }
        AppDatabase database(path());
        auto job = [&database, entries]() -> QCoro::Task<> {
            auto filled = database.run(
                [entries](SqliteConnection& connection) { benchTexts::insertAll(connection, entries); });
            co_await filled;
        };
        await(job(), std::chrono::minutes(10));
    }

    QString path() const { return _dir.file(QString::fromLatin1(AppDatabase::kFileName)); }

private:
    test::TempDir _dir;
};

std::int64_t rowCount(SqliteConnection& connection) {
    Statement count = connection.prepare("SELECT count(*) FROM clip_entries");
    count.step();
    return count.integer(0);
}

double millisSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The history limit is lowered to 1,000 below a history of range(0) entries of range(1) bytes
// and a copy is made at once: how long the copy waits to be stored, how long statements
// issued one after another during the trim wait (each one a row count, which also tells when
// the trim is done), and how long the whole trim takes.
void captureDuringLargeTrim(benchmark::State& state) {
    static std::map<std::pair<int, int>, std::unique_ptr<LargeHistoryFile>> sources;
    auto& slot = sources[{int(state.range(0)), int(state.range(1))}];
    if (!slot) {
        slot = std::make_unique<LargeHistoryFile>(int(state.range(0)), int(state.range(1)));
    }
    const LargeHistoryFile& source = *slot;
    std::vector<double> waits;
    std::vector<double> trims;
    std::vector<double> probes;
    static std::mt19937 random(9);
    for (auto _ : state) {
        test::TempDir dir;
        const QString path = dir.file(QString::fromLatin1(AppDatabase::kFileName));
        QFile sourceFile(source.path());
        if (!sourceFile.copy(path)) {
            state.SkipWithError(
                ("cannot copy the history file: " + sourceFile.errorString().toStdString()).c_str());
            return;
        }
        test::VirtualClock clock(1'700'000'000'000);
        AppDatabase database(path);
        LocalClock localClock(clock, QStringLiteral("local"));
        RetentionPolicy retention{1000, std::nullopt};
        ClipRepository repository(
            database, localClock, [&retention] { return retention; }, clock);
        if (await(database.run(&rowCount)) != state.range(0)) {
            state.SkipWithError("the copied history is incomplete");
            return;
        }

        const auto start = std::chrono::steady_clock::now();
        auto trimming = repository._trim();
        const QString text = benchTexts::makeText(random);
        const auto captured = await(
            repository.addCaptured(ClipType::text, sha256Hex(text.toUtf8()), text, std::nullopt, text.size()),
            std::chrono::minutes(5));
        waits.push_back(millisSince(start));
        benchmark::DoNotOptimize(captured);
        for (std::int64_t left = retention.maxEntries + 1; left > retention.maxEntries;) {
            const auto asked = std::chrono::steady_clock::now();
            left = await(database.run(&rowCount), std::chrono::minutes(5));
            probes.push_back(millisSince(asked));
        }
        await(std::move(trimming), std::chrono::minutes(5));
        trims.push_back(millisSince(start));
    }
    state.counters["capture_wait_ms_max"] = *std::max_element(waits.begin(), waits.end());
    state.counters["trim_total_ms_max"] = *std::max_element(trims.begin(), trims.end());
    std::sort(probes.begin(), probes.end());
    state.counters["statement_wait_ms_median"] = probes[probes.size() / 2];
    state.counters["statement_wait_ms_p90"] = probes[probes.size() * 9 / 10];
    state.counters["statement_wait_ms_max"] = probes.back();
}

void registerAll() {
    const auto add = [](const char* name, auto&& function) {
        benchmark::RegisterBenchmark(name, function)
            ->Arg(10'000)
            ->Arg(100'000)
            ->Unit(benchmark::kMicrosecond);
    };
    add("list/newest200", [](benchmark::State& s) { listBench(s, std::nullopt); });
    add("fts/common word", [](benchmark::State& s) { listBench(s, QStringLiteral("password")); });
    add("fts/word", [](benchmark::State& s) { listBench(s, benchTexts::word(500)); });
    add("fts/rare word", [](benchmark::State& s) { listBench(s, benchTexts::word(3500)); });
    add("fts/phrase", [](benchmark::State& s) { listBench(s, QStringLiteral("deploy the server")); });
    add("fts/CJK", [](benchmark::State& s) { listBench(s, QString::fromUtf8("会议记录")); });
    add("fts/no match", [](benchmark::State& s) { listBench(s, QStringLiteral("zebra crossing")); });
    add("fts/the (worst case)", [](benchmark::State& s) { listBench(s, QStringLiteral("the")); });
    add("scan/1 char e", [](benchmark::State& s) { listBench(s, QStringLiteral("e")); });
    add("scan/2 chars qz", [](benchmark::State& s) { listBench(s, QStringLiteral("qz")); });
    add("scan/2 chars on", [](benchmark::State& s) { listBench(s, QStringLiteral("on")); });
    add("scan/2 chars 东京", [](benchmark::State& s) { listBench(s, QString::fromUtf8("东京")); });
    add("applyRemote/new", applyRemoteNew);
    add("applyRemote/known", applyRemoteKnown);
    add("applyRemote/newer copy", applyRemoteReplace);
    add("addCaptured", addCaptured);
    add("trim/removes nothing", [](benchmark::State& s) { trim(s, false); });
    add("trim/removes one row", [](benchmark::State& s) { trim(s, true); });
    add("scan/2 chars äb", [](benchmark::State& s) { listBench(s, QString::fromUtf8("äb")); });
    add("index upkeep/check at open", [](benchmark::State& s) { indexUpkeep(s, false); });
    add("index upkeep/rebuild", [](benchmark::State& s) { indexUpkeep(s, true); });
    benchmark::RegisterBenchmark("trim/capture during a large trim", captureDuringLargeTrim)
        ->Args({3000, 20 * 1024})
        ->Args({30'000, 100})
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
}

} // namespace
} // namespace brindle

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    brindle::registerAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    brindle::histories().clear();
    return 0;
}
