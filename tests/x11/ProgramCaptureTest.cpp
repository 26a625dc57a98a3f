#include "support/Await.h"
#include "support/DatabaseRows.h"
#include "support/RunningProgram.h"
#include "support/TempDir.h"
#include "support/Xclip.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <gtest/gtest.h>

using namespace brindle;

// The real program on this test's X server: a text and an image copied by another program
// become history entries, the image with its blob file.
TEST(ProgramCapture, StoresWhatAnotherProgramCopies) {
    test::TempDir dir;
    test::RunningProgram program(dir.path());

    test::xclipCopy("copied by another program");
    EXPECT_TRUE(test::spinUntil([&] {
        return test::rowsIn(program.databasePath(), "body_text = 'copied by another program'") == 1;
    }));

    QImage image(64, 32, QImage::Format_ARGB32);
    image.fill(QColor(10, 120, 200));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    test::xclipCopy(png, QStringLiteral("image/png"));
    EXPECT_TRUE(test::spinUntil([&] { return test::rowsIn(program.databasePath(), "type = 'image'") == 1; }));
    EXPECT_EQ(QDir(dir.file(QStringLiteral("blobs"))).entryList(QDir::Files).size(), 1);

    EXPECT_EQ(program.stop(), 0);
}
