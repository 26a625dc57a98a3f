#include "FaultProxy.h"
#include "HeldHistory.h"
#include "MixedHistory.h"
#include "PairedDataDir.h"
#include "SyncEngines.h"
#include "support/Await.h"
#include "support/RunningProgram.h"

#include <QDateTime>
#include <QFile>
#include <csignal>
#include <deque>
#include <gtest/gtest.h>
#include <iostream>

using namespace brindle;
using namespace brindle::test;
using namespace std::chrono_literals;

namespace {

// Libfaketime, installed by the setup script: the second program runs an hour ahead.
const QString kFakeTime = QStringLiteral("/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1");
constexpr std::int64_t kSkewMs = 3'600'000;
// Reconnects follow a drop at once instead of after seconds of back-off.
const QString kReconnectMs = QStringLiteral("KESTREL_RECONNECT_MS=200");
// How long a plan or a convergence may take before the test fails: they take a few seconds; a
// plan and a convergence together stay within the time a test may run.
constexpr auto kConvergeLimit = 45s;

// A full chunk of a blob transfer: 48 KiB as Base64 in its message, encrypted (the last chunk
// of a blob is smaller). Batches of entries, summaries and control messages of these histories
// are far smaller.
bool isBlobChunk(const ProxyFrame& frame) {
    return frame.binary && frame.payloadBytes > 60'000;
}
// A batch of seeded entries (about 45 KB for 100 texts); summaries stay under 15 KB.
bool isEntryBatch(const ProxyFrame& frame) {
    return frame.binary && frame.payloadBytes > 15'000 && frame.payloadBytes <= 60'000;
}

// The seed of a test's random points: BRINDLE_FAULT_SEED when set, else a new one. Printed, so
// that a failing run can be replayed.
std::uint32_t faultSeed() {
    bool given = false;
    const std::uint32_t seed = qEnvironmentVariable("BRINDLE_FAULT_SEED").toUInt(&given);
    const std::uint32_t used = given ? seed : std::random_device()();
    std::cout << "fault seed " << used << " (replay with BRINDLE_FAULT_SEED=" << used << ")" << std::endl;
    return used;
}

// One fault of a plan: done to the first frame that `when` accepts once the faults before it
// have been done.
struct PlannedFault {
    QString name;
    std::function<bool(const ProxyFrame&)> when;
    FrameFault fault;
    // Also done at that moment, before the fault.
    std::function<void(const ProxyFrame&)> also;
};

// One of the two programs: its identity, data directory and listener port.
struct Side {
    QString name;
    QString id;
    NoiseKeyPair keys = NoiseKeys::generate();
    QString dataDir;
    quint16 port = 0;
    QStringList environment;
    std::unique_ptr<RunningProgram> program;
};

// Two real programs, paired, each on its own data directory, the second one an hour ahead; each
// dials the other through a fault-injecting proxy of the test's own.
class ProgramFaultTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QFile::exists(kFakeTime)) << "libfaketime is missing: run tools/setup.sh";
        a.name = QStringLiteral("A");
        a.id = QStringLiteral("fault-a");
        b.name = QStringLiteral("B");
        b.id = QStringLiteral("fault-b");
        for (Side* side : {&a, &b}) {
            side->dataDir = dir.file(side->name);
            side->port = freePort();
        }
        preparePairedDataDir(a.dataDir, a.keys, pairedRecord(b.id, b.keys));
        preparePairedDataDir(b.dataDir, b.keys, pairedRecord(a.id, a.keys));
        toB = std::make_unique<FaultProxy>(b.port, a.name, b.name);
        toA = std::make_unique<FaultProxy>(a.port, b.name, a.name);
        for (FaultProxy* proxy : {toB.get(), toA.get()}) {
            proxy->setDecider([this](const ProxyFrame& frame) { return _decide(frame); });
        }
        a.environment << QStringLiteral("KESTREL_PEER_PORT=%1").arg(toB->port());
        b.environment << QStringLiteral("KESTREL_PEER_PORT=%1").arg(toA->port())
                      << QStringLiteral("LD_PRELOAD=") + kFakeTime << QStringLiteral("FAKETIME=+1h")
                      << QStringLiteral("FAKETIME_DONT_FAKE_MONOTONIC=1");
    }

    // Seeds both histories: texts, images and deletions on both sides, each stamped by its own
    // device's clock.
    void seedBoth(int textsA, int imagesA, int textsB, int imagesB) {
        const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
        seededA = seedMixedHistory(a.dataDir, a.id, now - 60'000, textsA, imagesA, 9, random);
        seededB = seedMixedHistory(b.dataDir, b.id, now + kSkewMs - 60'000, textsB, imagesB, 7, random);
    }

    void start(Side& side) {
        RunningProgram::Options options;
        options.deviceId = side.id;
        options.capture = false;
        options.environment = side.environment;
        options.environment << QStringLiteral("KESTREL_SYNC_PORT=%1").arg(side.port) << kReconnectMs;
        side.program = std::make_unique<RunningProgram>(side.dataDir, options);
    }

    // Kills the program at once, as a crash or a power cut would.
    static void kill(Side& side) { ::kill(pid_t(side.program->process().processId()), SIGKILL); }

    // Faults are done from now on, in the order of `plan`.
    void arm(std::deque<PlannedFault> plan) { _plan = std::move(plan); }
    // Waits until every armed fault has been done.
    ::testing::AssertionResult planDone() {
        if (!spinUntil([this] { return _plan.empty(); }, kConvergeLimit)) {
            return ::testing::AssertionFailure()
                   << "fault \"" << _plan.front().name.toStdString() << "\" found no frame to act on\n"
                   << recentTrace();
        }
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult converged() {
        QString why;
        const bool done = spinUntil(
            [&] {
                why = divergence(heldHistory(a.dataDir), a.name, heldHistory(b.dataDir), b.name);
                return why.isEmpty();
            },
            kConvergeLimit);
        if (!done) {
            return ::testing::AssertionFailure()
                   << "the histories did not converge: " << why.toStdString() << "\n"
                   << recentTrace() << "\nlog of A:\n"
                   << a.program->log().toStdString() << "\nlog of B:\n"
                   << b.program->log().toStdString();
        }
        for (Side* side : {&a, &b}) {
            const HeldHistory held = heldHistory(side->dataDir);
            if (!held.damagedBlobs.isEmpty()) {
                return ::testing::AssertionFailure()
                       << side->name.toStdString()
                       << " stored damaged blobs: " << held.damagedBlobs.join(u' ').toStdString();
            }
        }
        return ::testing::AssertionSuccess();
    }

    // Runs `brindle` beside a program and gives what it printed.
    static QString run(Side& side, const QStringList& arguments) {
        const ToolResult result = side.program->command(arguments);
        EXPECT_EQ(result.exitCode, 0) << side.name.toStdString() << " " << arguments.join(u' ').toStdString()
                                      << ": " << result.errors.toStdString();
        return QString::fromUtf8(result.output).trimmed();
    }

    // Whether neither program holds a synced connection any more.
    bool apart() {
        for (Side* side : {&a, &b}) {
            if (run(*side, {QStringLiteral("devices")}).contains(QStringLiteral("synced"))) {
                return false;
            }
        }
        return true;
    }

    std::string recentTrace() const {
        QStringList lines;
        for (const FaultProxy* proxy : {toB.get(), toA.get()}) {
            const QStringList& trace = proxy->trace();
            lines << trace.mid(std::max<qsizetype>(0, trace.size() - 200));
        }
        return "last frames through the proxies:\n" + lines.join(u'\n').toStdString();
    }

    double anywhere() { return std::uniform_real_distribution<double>(0.05, 0.95)(random); }
    int between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }

    // Cuts a link at the `n`-th frame from now, of any kind, anywhere inside it.
    PlannedFault cutAfterFrames(int n) {
        auto seen = std::make_shared<int>(0);
        return {QStringLiteral("cut at frame %1 from now").arg(n),
                [seen, n](const ProxyFrame&) { return ++*seen == n; },
                {FrameFault::Kind::cut, anywhere()},
                {}};
    }

    TempDir dir;
    std::mt19937 random{faultSeed()};
    Side a;
    Side b;
    std::unique_ptr<FaultProxy> toB;
    std::unique_ptr<FaultProxy> toA;
    SeededHistory seededA;
    SeededHistory seededB;
    // The flipped frame's link and the program it was for.
    std::optional<ProxyFrame> flipped;

private:
    FrameFault _decide(const ProxyFrame& frame) {
        if (_plan.empty() || !_plan.front().when(frame)) {
            return {};
        }
        const PlannedFault planned = _plan.front();
        _plan.pop_front();
        if (planned.also) {
            planned.also(frame);
        }
        if (planned.fault.kind == FrameFault::Kind::flip) {
            flipped = frame;
        }
        return planned.fault;
    }

    std::deque<PlannedFault> _plan;
};

} // namespace

// The first sync of two histories is cut in the middle of a batch of entries, at a random
// frame and in the middle of a blob transfer, and one frame of a blob is damaged on the wire:
// the receiver's session rejects it and ends the link, and the image comes again on a later
// link. Both histories end up the same, with no damaged blob stored.
TEST_F(ProgramFaultTest, AFirstSyncCutAndDamagedOnTheWireConverges) {
    seedBoth(230, 8, 120, 5);
    std::deque<PlannedFault> plan;
    plan.push_back({QStringLiteral("cut mid-batch"), isEntryBatch, {FrameFault::Kind::cut, anywhere()}, {}});
    plan.push_back(cutAfterFrames(between(1, 30)));
    const int chunk = between(1, 4);
    auto chunks = std::make_shared<int>(0);
    plan.push_back(
        {QStringLiteral("cut mid-blob"),
         [chunks, chunk](const ProxyFrame& frame) { return isBlobChunk(frame) && ++*chunks == chunk; },
         {FrameFault::Kind::cut, anywhere()},
         {}});
    plan.push_back({QStringLiteral("flip a byte of a blob chunk"),
                    isBlobChunk,
                    {FrameFault::Kind::flip, anywhere()},
                    {}});
    arm(std::move(plan));
    start(a);
    start(b);

    ASSERT_TRUE(planDone());
    ASSERT_TRUE(converged());
    ASSERT_TRUE(flipped.has_value());
    // The receiver, not the proxy, ended the link that carried the damaged frame.
    bool endedByReceiver = false;
    for (const FaultProxy* proxy : {toB.get(), toA.get()}) {
        for (const FaultProxy::Ended& ended : proxy->ended()) {
            endedByReceiver |= ended.link == flipped->link && ended.closedBy == flipped->to;
        }
    }
    EXPECT_TRUE(endedByReceiver) << recentTrace();
    EXPECT_EQ(heldHistory(a.dataDir).entries.size(), std::size_t(seededA.ids.size() + seededB.ids.size()));
}

// A program killed with SIGKILL while it receives an image, and started again on the same data
// directory, catches up with its peer.
TEST_F(ProgramFaultTest, AProgramKilledMidBlobCatchesUpAfterItsRestart) {
    seedBoth(150, 8, 60, 4);
    Side& victim = between(0, 1) == 0 ? a : b;
    std::cout << "killing " << victim.name.toStdString() << std::endl;
    const int chunk = between(1, 5); // of the six full chunks that B's three live images make
    auto chunks = std::make_shared<int>(0);
    std::deque<PlannedFault> plan;
    plan.push_back({QStringLiteral("kill mid-blob"),
                    [&victim, chunks, chunk](const ProxyFrame& frame) {
                        return isBlobChunk(frame) && frame.to == victim.name && ++*chunks == chunk;
                    },
                    {FrameFault::Kind::cut, anywhere()},
                    [&victim](const ProxyFrame&) { kill(victim); }});
    arm(std::move(plan));
    start(a);
    start(b);

    ASSERT_TRUE(planDone());
    // waitForFinished is false for a program whose end the loop has already taken while the plan ran.
    QProcess& killed = victim.program->process();
    ASSERT_TRUE(killed.state() == QProcess::NotRunning || killed.waitForFinished(10'000));
    EXPECT_EQ(killed.exitStatus(), QProcess::CrashExit);
    start(victim);
    ASSERT_TRUE(converged());
}

// Entries added and deleted on both sides while linked, with the link cut at a random moment of
// those broadcasts, and then while the two are apart, deletions of each other's entries
// included: once they meet again both hold the same entries, each live or deleted alike, and no
// deleted entry keeps its text.
TEST_F(ProgramFaultTest, ChangesOnBothSidesLinkedAndApartConverge) {
    seedBoth(40, 3, 30, 3);
    start(a);
    start(b);
    ASSERT_TRUE(converged());

    // Picks an entry of `from` that `seeded` left live and that is not picked yet.
    QStringList picked;
    const auto pick = [&](const QStringList& from, const SeededHistory& seeded) {
        QStringList candidates;
        for (const QString& id : from) {
            if (!seeded.deletedIds.contains(id) && !picked.contains(id)) {
                candidates << id;
            }
        }
        if (candidates.isEmpty()) {
            ADD_FAILURE() << "nothing left to delete";
            return QString();
        }
        picked << candidates.at(between(0, int(candidates.size()) - 1));
        return picked.back();
    };
    // Each side deletes one image of the other while they are apart; chosen now, so that the
    // deletions before leave them.
    const QString imageOfB = pick(seededB.imageIds, seededB);
    const QString imageOfA = pick(seededA.imageIds, seededA);

    arm({cutAfterFrames(between(1, 8))});
    for (int round = 0; round < 3; ++round) {
        run(a, {QStringLiteral("add"), QStringLiteral("added on A while linked, %1").arg(round)});
        run(b, {QStringLiteral("add"), QStringLiteral("added on B while linked, %1").arg(round)});
        const SeededHistory& ofA = round == 0 ? seededB : seededA;
        const SeededHistory& ofB = round == 0 ? seededA : seededB;
        run(a, {QStringLiteral("delete"), pick(ofA.ids, ofA)});
        run(b, {QStringLiteral("delete"), pick(ofB.ids, ofB)});
    }
    ASSERT_TRUE(planDone());

    toB->setOpen(false);
    toA->setOpen(false);
    ASSERT_TRUE(spinUntil([&] { return apart(); }, kConvergeLimit));
    run(a, {QStringLiteral("delete"), imageOfB});
    run(a, {QStringLiteral("delete"), pick(seededB.ids, seededB)});
    run(b, {QStringLiteral("delete"), imageOfA});
    run(b, {QStringLiteral("delete"), pick(seededA.ids, seededA)});
    const QString both = pick(seededA.ids, seededA);
    run(a, {QStringLiteral("delete"), both});
    run(b, {QStringLiteral("delete"), both});
    for (int round = 0; round < 2; ++round) {
        run(a, {QStringLiteral("add"), QStringLiteral("added on A while apart, %1").arg(round)});
        run(b, {QStringLiteral("add"), QStringLiteral("added on B while apart, %1").arg(round)});
    }
    toB->setOpen(true);
    toA->setOpen(true);

    ASSERT_TRUE(converged());
    const HeldHistory held = heldHistory(a.dataDir);
    for (const QString& id : picked) {
        EXPECT_TRUE(held.entries.at(id).deleted) << id.toStdString();
    }
}
