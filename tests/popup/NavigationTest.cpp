#include "PopupFixture.h"
#include "support/Await.h"

#include <QTest>
#include <chrono>

using namespace brindle;
using namespace std::chrono_literals;

namespace {

using Navigation = test::PopupTest;

QImage landscape() {
    QImage image(QSize(64, 40), QImage::Format_ARGB32);
    image.fill(QColor(0x44, 0x66, 0xAA));
    return image;
}

} // namespace

// The header buttons open their page; Escape there returns to the history, and only the next
// Escape hides the popup. The search text survives both.
TEST_F(Navigation, EscapeOnASubPageGoesBackThenHides) {
    const struct {
        const char* button;
        const char* page;
    } cases[] = {{"settingsButton", "settings"}, {"devicesButton", "devices"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        showPopup();
        type(QStringLiteral("kept"));
        click(item(QString::fromLatin1(c.button)));
        ASSERT_EQ(ui->history().page(), QString::fromLatin1(c.page));
        ASSERT_TRUE(test::spinUntil([&] { return item(QStringLiteral("backButton")) != nullptr; }, 5s));
        EXPECT_EQ(item(QStringLiteral("searchField")), nullptr)
            << "the history page is hidden under a sub-page";

        key(Qt::Key_Escape);
        EXPECT_EQ(ui->history().page(), QStringLiteral("history"));
        EXPECT_TRUE(popup().isVisible());
        EXPECT_NE(item(QStringLiteral("searchField")), nullptr);

        key(Qt::Key_Escape);
        EXPECT_FALSE(popup().isVisible());
        EXPECT_FALSE(window()->isVisible());
        EXPECT_EQ(ui->history().query(), QStringLiteral("kept"));
        ui->history().setQuery(QString());
    }
}

// The back button returns to the history without hiding the popup.
TEST_F(Navigation, BackButtonReturnsToHistory) {
    showPopup();
    click(item(QStringLiteral("devicesButton")));
    ASSERT_TRUE(test::spinUntil([&] { return item(QStringLiteral("backButton")) != nullptr; }, 5s));
    click(item(QStringLiteral("backButton")));
    EXPECT_EQ(ui->history().page(), QStringLiteral("history"));
    EXPECT_TRUE(popup().isVisible());
}

// With the image viewer open, Escape closes the viewer only; the popup stays on the history
// until the next Escape.
TEST_F(Navigation, EscapeClosesTheImageViewerFirst) {
    const ClipEntry image = seedImage(landscape());
    showPopup();
    waitForRowCount(1);

    click(tileButton(image.id, QStringLiteral("zoomButton")));
    ASSERT_TRUE(test::spinUntil([&] { return dialogOpen(QStringLiteral("imageViewer")); }, 5s))
        << "the zoom button did not open the viewer";
    EXPECT_TRUE(popup().isVisible()) << "viewing an image does not copy it";

    key(Qt::Key_Escape);
    ASSERT_TRUE(test::spinUntil([&] { return !dialogShown(QStringLiteral("imageViewer")); }, 5s))
        << "Escape did not close the viewer";
    EXPECT_TRUE(popup().isVisible());
    EXPECT_EQ(ui->history().page(), QStringLiteral("history"));

    key(Qt::Key_Escape);
    EXPECT_FALSE(popup().isVisible());
}
