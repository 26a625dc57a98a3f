/*
 * Drives the settings page's about dialog through simulated clicks in one pass: open it, follow
 * its links, open the privacy policy on top, then close both in reverse order. Each step relies on
 * the state left by the one before, so waits that guard later steps are fatal assertions.
 */
#include "PopupFixture.h"
#include "core/Vendor.h"
#include "support/Await.h"

#include <chrono>

using namespace brindle;
using namespace std::chrono_literals;

namespace {

using AboutDialog = test::PopupTest;

} // namespace

// The about card of the settings page opens the dialog; its rows open the web site and the
// e-mail address, and the privacy row opens the policy over it, whose "Close" returns to it.
TEST_F(AboutDialog, LinksAndThePrivacyPolicy) {
    showPopup();
    ui->history().setPage(QStringLiteral("settings"));
    ASSERT_TRUE(test::spinUntil([&] { return item(QStringLiteral("aboutButton")) != nullptr; }, 5s));
    reveal(item(QStringLiteral("aboutButton")));
    click(item(QStringLiteral("aboutButton")));
    ASSERT_TRUE(test::spinUntil([&] { return dialogOpen(QStringLiteral("aboutDialog")); }, 5s));

    click(item(QStringLiteral("websiteRow")));
    click(item(QStringLiteral("emailRow")));
    // Compares the whole list, so a missing, repeated or reordered link fails, as would any URL
    // opened earlier.
    EXPECT_EQ(opened, (QList<QUrl>{QUrl(QString::fromLatin1(kVendorWebsite)),
                                   QUrl(QStringLiteral("mailto:") + QString::fromLatin1(kVendorEmail))}));

    click(item(QStringLiteral("privacyRow")));
    ASSERT_TRUE(test::spinUntil([&] { return dialogOpen(QStringLiteral("privacyDialog")); }, 5s));
    // The text item is awaited separately from its dialog because the next line dereferences it.
    ASSERT_TRUE(test::spinUntil([&] { return item(QStringLiteral("privacyText")) != nullptr; }, 5s));
    const QString policy = item(QStringLiteral("privacyText"))->property("text").toString();
    EXPECT_TRUE(policy.startsWith(QStringLiteral("# Brindle Privacy Policy")))
        << "shown as written, unformatted";
    EXPECT_TRUE(policy.contains(QStringLiteral("no telemetry")));
    // The about dialog must stay shown beneath the policy.
    EXPECT_TRUE(dialogShown(QStringLiteral("aboutDialog")));

    click(item(QStringLiteral("privacyClose")));
    ASSERT_TRUE(test::spinUntil([&] { return !dialogShown(QStringLiteral("privacyDialog")); }, 5s));
    EXPECT_TRUE(dialogOpen(QStringLiteral("aboutDialog")));
    click(item(QStringLiteral("aboutClose")));
    ASSERT_TRUE(test::spinUntil([&] { return !dialogShown(QStringLiteral("aboutDialog")); }, 5s));
    // Closing the last dialog must neither hide the popup nor leave the settings page.
    EXPECT_TRUE(popup().isVisible());
    EXPECT_EQ(ui->history().page(), QStringLiteral("settings"));
}
