#include "PairedDataDir.h"
#include "SyncEngines.h"
#include "SyncServiceProbe.h"
#include "support/Await.h"
#include "support/RunningProgram.h"

#include <QFile>
#include <csignal>
#include <gtest/gtest.h>

using namespace brindle;
using namespace brindle::test;

namespace {

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A paired engine linked with the real program, which runs on its own data directory; the
// engine hands out the installer it finds in `installerDir`.
class ProgramApkTest : public ::testing::Test {
protected:
    void SetUp() override {
        phone.service.start();
        PairedDevice phoneRecord = pairedRecord(phone.id, phone.keys);
        phoneRecord.addr.reset(); // the engine dials; the program does not
        preparePairedDataDir(dataDir, programKeys, phoneRecord);
    }

    void startProgram() {
        const quint16 port = freePort();
        RunningProgram::Options options;
        options.capture = false;
        options.environment << QStringLiteral("KESTREL_SYNC_PORT=%1").arg(port);
        program = std::make_unique<RunningProgram>(dataDir, options);
        phone.paired.upsert(pairedRecord(QStringLiteral("e2e-device"), programKeys));
        // The listener starts once the program's key has loaded, a moment after its start-up.
        ASSERT_TRUE(spinUntil([&] { return !await(phone.service.dial(QStringLiteral("127.0.0.1"), port)); }))
            << program->log().toStdString();
        ASSERT_TRUE(spinUntil([&] { return phone.in(PeerState::synced).size() == 1; }))
            << program->log().toStdString();
    }
    SyncService::ConnPtr link() { return SyncServiceProbe::conns(phone.service).front(); }

    TempDir dir;
    TempDir installerDir;
    LogCapture log;
    VirtualClock clock;
    Engine phone{QStringLiteral("phone"), [this] {
                     SyncServiceOptions options = loopbackOptions(clock);
                     options.installerDir = installerDir.path();
                     return options;
                 }()};
    const NoiseKeyPair programKeys = NoiseKeys::generate();
    const QString dataDir = dir.file(QStringLiteral("data"));
    std::unique_ptr<RunningProgram> program;
};

QByteArray installerOf(qsizetype size) {
    QByteArray installer(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < installer.size(); ++i) {
        installer[i] = char(i * 7 + i / 256);
    }
    return installer;
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

// A paired phone that asks the real program for the installer with "request-apk" gets the file
// the program finds in its data directory; with part of it already held, it asks from there and
// gets the rest.
TEST_F(ProgramApkTest, APairedPeerGetsTheInstallerAndResumes) {
    const QByteArray installer = installerOf(300'000);
    const QString installerPath = dataDir + QStringLiteral("/brindle.apk");
    writeFile(installerPath, installer);
    ASSERT_NO_FATAL_FAILURE(startProgram());
    const auto ask = [&](std::int64_t offset) {
        link()->bridge->sendControl(Json{{"t", "request-apk"}, {"off", offset}});
    };

    ask(0);
    ASSERT_TRUE(spinUntil([&] { return log.count(QStringLiteral("apk update ready: ")) == 1; }))
        << program->log().toStdString();
    const QString received = phone.dir.file(QStringLiteral("update/brindle-update.apk"));
    EXPECT_EQ(phone.service.apkUpdatePath(), received);
    EXPECT_EQ(readFile(received), installer);
    EXPECT_EQ(program->logCount(QStringLiteral("serving apk %1 (300000 bytes) from 0").arg(installerPath)),
              1);

    // As after a link that dropped a third of the way.
    const QString part = phone.dir.file(QStringLiteral("update/brindle-update.apk.part"));
    ASSERT_TRUE(QFile::resize(part, 100'000));
    ask(100'000);
    ASSERT_TRUE(spinUntil([&] { return log.count(QStringLiteral("apk update ready: ")) == 2; }))
        << program->log().toStdString();
    EXPECT_EQ(readFile(received), installer);
    EXPECT_EQ(
        program->logCount(QStringLiteral("serving apk %1 (300000 bytes) from 100000").arg(installerPath)), 1);
    EXPECT_EQ(program->stop(), 0);
}

// While the receiving program does not read, the sender stops with about 1 MiB queued instead
// of queuing the whole installer; once it reads again it gets all of it and offers it.
TEST_F(ProgramApkTest, ASenderWaitsForAPeerThatDoesNotRead) {
    constexpr qint64 kQueueBound = 1024 * 1024;
    // More than the system's socket buffers hold, so that the sender has to stop.
    const QByteArray installer = installerOf(40 * 1024 * 1024);
    writeFile(installerDir.file(QStringLiteral("brindle.apk")), installer);
    ASSERT_NO_FATAL_FAILURE(startProgram());
    QWebSocket* socket = link()->bridge->socket();

    ::kill(pid_t(program->process().processId()), SIGSTOP);
    auto serving = SyncServiceProbe::serveApk(phone.service, link(), 0);
    ASSERT_TRUE(spinUntil([&] { return socket->bytesToWrite() > kQueueBound - 100 * 1024; },
                          std::chrono::seconds(30)));
    // A sender that did not wait would queue another chunk with every turn of the loop.
    for (int turn = 0; turn < 5; ++turn) {
        drainPostedEvents();
    }
    EXPECT_LE(socket->bytesToWrite(), kQueueBound + 100 * 1024);
    ::kill(pid_t(program->process().processId()), SIGCONT);

    await(std::move(serving), std::chrono::seconds(60));
    ASSERT_TRUE(program->waitForLog(QStringLiteral("apk update ready: ")));
    EXPECT_EQ(readFile(dataDir + QStringLiteral("/update/brindle-update.apk")), installer);
    EXPECT_EQ(program->stop(), 0);
}
