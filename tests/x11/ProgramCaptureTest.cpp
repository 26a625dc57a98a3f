#include "core/Hashing.h"
#include "data/Sqlite.h"
#include "support/Await.h"
#include "support/TempDir.h"
#include "support/Xclip.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>

using namespace brindle;

namespace {

int rowsIn(const QString& dataDir, const char* where) {
    if (!QFile::exists(dataDir + QStringLiteral("/brindle.db"))) {
        return 0;
    }
    SqliteConnection db(dataDir + QStringLiteral("/brindle.db"));
    Statement count = db.prepare((std::string("SELECT count(*) FROM clip_entries WHERE ") + where).c_str());
    return count.step() ? int(count.integer(0)) : 0;
}

} // namespace

// The real program on this test's X server: a text and an image copied by another program
// become history entries, the image with its blob file.
TEST(ProgramCapture, StoresWhatAnotherProgramCopies) {
    test::TempDir dir;
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KESTREL_DATA_DIR"), dir.path());
    env.insert(QStringLiteral("KESTREL_DEVICE_ID"), QStringLiteral("x11-e2e"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(BRINDLE_BINARY_DIR "/src/app/brindle"), {});
    ASSERT_TRUE(program.waitForStarted(10000));
    const auto logged = [&](const char* text) {
        QFile log(dir.file(QStringLiteral("log/app.log")));
        return log.open(QIODevice::ReadOnly) && log.readAll().contains(text);
    };
    ASSERT_TRUE(test::spinUntil([&] { return logged("registered") || logged("hotkey register failed"); }));

    test::xclipCopy("copied by another program");
    EXPECT_TRUE(test::spinUntil([&] { return rowsIn(dir.path(), "body_text = 'copied by another program'") == 1; }));

    QImage image(64, 32, QImage::Format_ARGB32);
    image.fill(QColor(10, 120, 200));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    test::xclipCopy(png, QStringLiteral("image/png"));
    EXPECT_TRUE(test::spinUntil([&] { return rowsIn(dir.path(), "type = 'image'") == 1; }));
    EXPECT_EQ(QDir(dir.file(QStringLiteral("blobs"))).entryList(QDir::Files).size(), 1);

    ::kill(pid_t(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitCode(), 0);
}
