#include "PairedDataDir.h"
#include "SyncEngines.h"
#include "SyncServiceProbe.h"
#include "support/Await.h"
#include "support/RunningProgram.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace brindle;
using namespace brindle::test;

namespace {

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// A paired phone that asks the real program for the installer with "request-apk" gets the file
// the program finds in its data directory; with part of it already held, it asks from there and
// gets the rest.
TEST(ProgramApkTest, APairedPeerGetsTheInstallerAndResumes) {
    TempDir dir;
    LogCapture log;
    VirtualClock clock;
    Engine phone(clock, QStringLiteral("phone"));
    phone.service.start();
    const NoiseKeyPair programKeys = NoiseKeys::generate();
    const QString dataDir = dir.file(QStringLiteral("data"));
    PairedDevice phoneRecord = pairedRecord(phone.id, phone.keys);
    phoneRecord.addr.reset(); // the phone dials; the program does not
    preparePairedDataDir(dataDir, programKeys, phoneRecord);
    QByteArray installer(300'000, Qt::Uninitialized);
    for (qsizetype i = 0; i < installer.size(); ++i) {
        installer[i] = char(i * 7 + i / 256);
    }
    const QString installerPath = dataDir + QStringLiteral("/brindle.apk");
    QFile file(installerPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(installer);
    file.close();

    const quint16 port = freePort();
    RunningProgram::Options options;
    options.capture = false;
    options.environment << QStringLiteral("KESTREL_SYNC_PORT=%1").arg(port);
    RunningProgram program(dataDir, options);
    phone.paired.upsert(pairedRecord(QStringLiteral("e2e-device"), programKeys));
    // The listener starts once the program's key has loaded, a moment after its start-up.
    ASSERT_TRUE(spinUntil([&] { return !await(phone.service.dial(QStringLiteral("127.0.0.1"), port)); }))
        << program.log().toStdString();
    ASSERT_TRUE(spinUntil([&] { return phone.in(PeerState::synced).size() == 1; }))
        << program.log().toStdString();
    const auto ask = [&](std::int64_t offset) {
        SyncServiceProbe::conns(phone.service)
            .front()
            ->bridge->sendControl(Json{{"t", "request-apk"}, {"off", offset}});
    };

    ask(0);
    ASSERT_TRUE(spinUntil([&] { return log.count(QStringLiteral("apk update ready: ")) == 1; }))
        << program.log().toStdString();
    const QString received = phone.dir.file(QStringLiteral("update/brindle-update.apk"));
    EXPECT_EQ(phone.service.apkUpdatePath(), received);
    EXPECT_EQ(readFile(received), installer);
    EXPECT_EQ(program.logCount(QStringLiteral("serving apk %1 (300000 bytes) from 0").arg(installerPath)), 1);

    // As after a link that dropped a third of the way.
    const QString part = phone.dir.file(QStringLiteral("update/brindle-update.apk.part"));
    ASSERT_TRUE(QFile::resize(part, 100'000));
    ask(100'000);
    ASSERT_TRUE(spinUntil([&] { return log.count(QStringLiteral("apk update ready: ")) == 2; }))
        << program.log().toStdString();
    EXPECT_EQ(readFile(received), installer);
    EXPECT_EQ(
        program.logCount(QStringLiteral("serving apk %1 (300000 bytes) from 100000").arg(installerPath)), 1);
    EXPECT_EQ(program.stop(), 0);
}
