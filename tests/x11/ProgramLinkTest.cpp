#include "protocol/NoiseKeys.h"
#include "support/Await.h"
#include "support/DatabaseRows.h"
#include "support/FreePort.h"
#include "support/RunningProgram.h"
#include "support/TempDir.h"
#include "support/Xclip.h"
#include "support/XvfbFixture.h"
#include "sync/PairedDataDir.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <gtest/gtest.h>

using namespace brindle;
using namespace brindle::test;

namespace {

// One of two programs that were paired earlier: its data directory holds its key and the other
// one's record, and it listens on its own port and dials the other's.
struct PairedProgram {
    QString id;
    QString dataDir;
    NoiseKeyPair keys = NoiseKeys::generate();
    quint16 port = freePort();

    void prepare(const PairedProgram& other) const {
        PairedDevice device;
        device.id = other.id;
        device.name = other.id;
        device.pub = QString::fromLatin1(other.keys.publicKey.toHex());
        device.addedMs = 1;
        device.addr = QStringLiteral("127.0.0.1");
        preparePairedDataDir(dataDir, keys, device);
    }

    RunningProgram::Options options(const PairedProgram& other, const QString& display) const {
        RunningProgram::Options options;
        options.deviceId = id;
        options.environment << QStringLiteral("KESTREL_SYNC_PORT=%1").arg(port)
                            << QStringLiteral("KESTREL_PEER_PORT=%1").arg(other.port)
                            << QStringLiteral("DISPLAY=") + display;
        return options;
    }
};

QByteArray pngOf(QColor color) {
    QImage image(48, 32, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

} // namespace

// Two paired programs, each on its own X display: what another program copies on A's display
// lands in B's history and on B's clipboard, texts and images alike, a deletion on A deletes the
// entry on B, and copies made while B was not running, an image among them, reach it when it
// starts again.
TEST(ProgramLink, CopiesOnOneDeviceReachTheOther) {
    TempDir dir;
    const QString displayA = qEnvironmentVariable("DISPLAY");
    std::unique_ptr<XvfbFixture> screenB = std::make_unique<XvfbFixture>();
    qputenv("DISPLAY", displayA.toLocal8Bit()); // xclip copies on A's display

    const PairedProgram a{QStringLiteral("device-a"), dir.file(QStringLiteral("a"))};
    const PairedProgram b{QStringLiteral("device-b"), dir.file(QStringLiteral("b"))};
    a.prepare(b);
    b.prepare(a);
    RunningProgram programA(a.dataDir, a.options(b, displayA));
    auto programB = std::make_unique<RunningProgram>(b.dataDir, b.options(a, screenB->display()));
    ASSERT_TRUE(programA.waitForLog(QStringLiteral("conn synced: 127.0.0.1 peer=device-b")))
        << programA.log().toStdString();
    ASSERT_TRUE(programB->waitForLog(QStringLiteral("conn synced: 127.0.0.1 peer=device-a")));

    xclipCopy("copied on A");
    EXPECT_TRUE(spinUntil([&] { return rowsIn(programB->databasePath(), "body_text = 'copied on A'") == 1; }))
        << programB->log().toStdString();
    EXPECT_TRUE(spinUntil(
        [&] { return xclipPaste(QStringLiteral("UTF8_STRING"), screenB->display()) == "copied on A"; }));

    const QByteArray png = pngOf(QColor(200, 40, 90));
    xclipCopy(png, QStringLiteral("image/png"));
    EXPECT_TRUE(spinUntil([&] { return rowsIn(programB->databasePath(), "type = 'image'") == 1; }));
    EXPECT_TRUE(spinUntil(
        [&] { return QDir(b.dataDir + QStringLiteral("/blobs")).entryList(QDir::Files).size() == 1; }));
    EXPECT_TRUE(spinUntil([&] {
        return !QImage::fromData(xclipPaste(QStringLiteral("image/png"), screenB->display()), "PNG").isNull();
    }));
    // B's own writes were not captured as new entries.
    EXPECT_EQ(rowsIn(programB->databasePath(), "1 = 1"), 2);

    // The text is second in A's list, below the image.
    const ToolResult deletion = programA.command({QStringLiteral("delete"), QStringLiteral("2")});
    ASSERT_EQ(deletion.exitCode, 0) << deletion.errors.toStdString();
    EXPECT_TRUE(spinUntil([&] { return rowsIn(programB->databasePath(), "deleted = 1") == 1; }))
        << programB->log().toStdString();
    EXPECT_EQ(rowsIn(programB->databasePath(), "body_text = 'copied on A'"), 0);

    EXPECT_EQ(programB->stop(), 0);
    programB.reset();
    xclipCopy("copied while B was away");
    ASSERT_TRUE(spinUntil(
        [&] { return rowsIn(programA.databasePath(), "body_text = 'copied while B was away'") == 1; }));
    xclipCopy(pngOf(QColor(20, 160, 70)), QStringLiteral("image/png"));
    ASSERT_TRUE(spinUntil([&] { return rowsIn(programA.databasePath(), "type = 'image'") == 2; }));
    programB = std::make_unique<RunningProgram>(b.dataDir, b.options(a, screenB->display()));
    EXPECT_TRUE(spinUntil([&] {
        return rowsIn(programB->databasePath(), "body_text = 'copied while B was away'") == 1;
    })) << programB->log().toStdString();
    EXPECT_TRUE(spinUntil(
        [&] { return QDir(b.dataDir + QStringLiteral("/blobs")).entryList(QDir::Files).size() == 2; }));
    EXPECT_EQ(rowsIn(programB->databasePath(), "1 = 1"), 4);
    EXPECT_EQ(rowsIn(programB->databasePath(), "deleted = 1"), 1);
    EXPECT_EQ(programA.stop(), 0);
    EXPECT_EQ(programB->stop(), 0);
}
