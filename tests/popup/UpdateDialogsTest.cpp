#include "PopupFixture.h"
#include "core/Vendor.h"
#include "support/Await.h"

#include <QClipboard>
#include <QGuiApplication>
#include <chrono>

using namespace brindle;
using namespace std::chrono_literals;

namespace {

// The update check run from the settings page against an update service on loopback.
class UpdateDialogs : public test::PopupTest {
protected:
    QObject* dialog(const char* name) const {
        return window()->findChild<QObject*>(QString::fromLatin1(name));
    }
    QString text(const char* name) const {
        const QQuickItem* found = item(QString::fromLatin1(name));
        return found ? found->property("text").toString() : QString();
    }
    QString versionUrl() const {
        return updateServer.origin().toString() +
               QStringLiteral("/api/brindle/version?locale=en&platform=linux");
    }

    void clickNamed(const char* name) {
        QQuickItem* target = item(QString::fromLatin1(name));
        ASSERT_NE(target, nullptr) << name;
        reveal(target);
        click(target);
    }

    // Opens the settings page and presses "Check for Updates".
    void check() {
        if (!popup().isVisible()) {
            showPopup();
        }
        ui->history().setPage(QStringLiteral("settings"));
        ASSERT_TRUE(
            test::spinUntil([&] { return item(QStringLiteral("checkUpdatesButton")) != nullptr; }, 5s));
        clickNamed("checkUpdatesButton");
    }

    // Waits until `name` is the one update dialog fully open.
    void waitForDialog(const char* name) {
        ASSERT_TRUE(test::spinUntil([&] { return dialogOpen(QString::fromLatin1(name)); }, 10s))
            << name << " did not open";
        ASSERT_TRUE(
            test::spinUntil([&] { return !dialogShown(QStringLiteral("updateCheckingDialog")); }, 5s));
    }

    void closeWith(const char* button, const char* name) {
        clickNamed(button);
        ASSERT_TRUE(test::spinUntil([&] { return !dialogShown(QString::fromLatin1(name)); }, 5s));
    }
};

} // namespace

// Every answer of the service ends in its own dialog with the texts the user reads.
TEST_F(UpdateDialogs, EachAnswerHasItsDialog) {
    const struct {
        const char* name;
        int status;
        const char* body;
        const char* dialog;
        const char* title;
        QString text; // the body, message or version line
        const char* closer;
    } cases[] = {
        {"up to date", 200, R"({"current_version":"1.6.2.2"})", "updateInfoDialog", "You are up to date",
         QStringLiteral("You have the latest version (1.6.2.2)."), "updateInfoClose"},
        {"no release", 200, R"({"error":"","current_version":""})", "updateInfoDialog", "No release yet",
         QStringLiteral("No release published on the server yet — try again later or get the installer from "
                        "the website."),
         "updateInfoClose"},
        {"service error", 200, R"({"error":"  maintenance  "})", "updateErrorDialog", "Update check failed",
         QStringLiteral("maintenance"), "updateErrorClose"},
        {"array", 200, "[1]", "updateErrorDialog", "Update check failed",
         QStringLiteral("unexpected response (3 bytes)"), "updateErrorClose"},
        {"unavailable", 503, "", "updateErrorDialog", "Update check failed",
         QStringLiteral("HTTP 503 for ") + versionUrl(), "updateErrorClose"},
        {"newer", 200, R"({"current_version":"1.7","release_date":"2026-01-02","release_notes":"Faster."})",
         "updateAvailableDialog", "Update available",
         QStringLiteral("New version: <b><font color=\"#7BD88F\">1.7</font></b>"), "updateLater"},
    };
    const std::map<std::string, const char*> textOf = {{"updateInfoDialog", "updateInfoBody"},
                                                       {"updateErrorDialog", "updateErrorText"},
                                                       {"updateAvailableDialog", "updateVersion"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        updateServer.answer(c.status, c.body);
        ASSERT_NO_FATAL_FAILURE(check());
        ASSERT_NO_FATAL_FAILURE(waitForDialog(c.dialog));
        EXPECT_EQ(dialog(c.dialog)->property("title").toString(), QString::fromUtf8(c.title));
        EXPECT_EQ(text(textOf.at(c.dialog)), c.text);
        ASSERT_NO_FATAL_FAILURE(closeWith(c.closer, c.dialog));
    }
    EXPECT_EQ(updateServer.requests().size(), std::size(cases));
    EXPECT_EQ(updateServer.requests().last(), "GET /api/brindle/version?locale=en&platform=linux HTTP/1.1");
    EXPECT_TRUE(popup().isVisible());
}

// While the service is silent the checking dialog stays up; when the response limit has passed
// it gives way to the error with the time-out.
TEST_F(UpdateDialogs, ASilentServiceEndsInTheTimeOutError) {
    updateServer.stayQuiet();
    ASSERT_NO_FATAL_FAILURE(check());
    ASSERT_TRUE(test::spinUntil([&] { return !updateServer.requests().isEmpty(); }, 10s));
    EXPECT_TRUE(dialogShown(QStringLiteral("updateCheckingDialog")));
    // The client learns that its request went out a moment after the server reads it; time
    // passes a second per turn from here.
    for (int turn = 0; turn < 60 && !dialogShown(QStringLiteral("updateErrorDialog")); ++turn) {
        EXPECT_TRUE(dialogShown(QStringLiteral("updateCheckingDialog")));
        updateClock.advance(1s);
        test::drainPostedEvents();
    }
    ASSERT_NO_FATAL_FAILURE(waitForDialog("updateErrorDialog"));
    EXPECT_EQ(text("updateErrorText"), QStringLiteral("no response within 15 s"));
}

// "Download & Install" hands web addresses to the browser and says so; anything else the server
// names is refused with the reason in the error dialog, and a browser that cannot start is
// reported too.
TEST_F(UpdateDialogs, DownloadOpensOnlyWebAddresses) {
    const QString origin = updateServer.origin().toString();
    const struct {
        const char* name;
        const char* downloadUrl; // nullptr: none in the answer
        bool browserStarts;
        QString opened; // empty: nothing opened
        const char* dialog;
        QString text;
    } cases[] = {
        {"default address", nullptr, true,
         origin + QStringLiteral("/api/brindle/download/1.7?locale=en&platform=linux"), "updateInfoDialog",
         QStringLiteral(
             "Opened the download address with your default app. Run the downloaded installer when done: it "
             "closes this program and upgrades in place.")},
        {"https address", "https://cdn.test/b.exe?k=1", true,
         QStringLiteral("https://cdn.test/b.exe?k=1&locale=en&platform=linux"), "updateInfoDialog",
         QString()},
        {"file address", "file:///etc/passwd", true, QString(), "updateErrorDialog",
         QStringLiteral("refused to open a download address that is not http or https (file:)")},
        {"script address", "javascript:alert(1)", true, QString(), "updateErrorDialog",
         QStringLiteral("refused to open a download address that is not http or https (javascript:)")},
        {"no browser", nullptr, false,
         origin + QStringLiteral("/api/brindle/download/1.7?locale=en&platform=linux"), "updateErrorDialog",
         QStringLiteral("launch returned false")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        opened.clear();
        openingWorks = c.browserStarts;
        const QByteArray address =
            c.downloadUrl ? QByteArray(R"(,"download_url":")") + c.downloadUrl + '"' : QByteArray();
        updateServer.answer(200, R"({"current_version":"1.7")" + address + "}");
        ASSERT_NO_FATAL_FAILURE(check());
        ASSERT_NO_FATAL_FAILURE(waitForDialog("updateAvailableDialog"));
        clickNamed("updateDownload");
        ASSERT_NO_FATAL_FAILURE(waitForDialog(c.dialog));
        EXPECT_FALSE(dialogShown(QStringLiteral("updateAvailableDialog")));
        EXPECT_EQ(opened, c.opened.isEmpty() ? QList<QUrl>() : QList<QUrl>{QUrl(c.opened)});
        if (std::string(c.dialog) == "updateInfoDialog") {
            EXPECT_EQ(dialog(c.dialog)->property("title").toString(), QStringLiteral("Download started"));
        }
        if (!c.text.isEmpty()) {
            EXPECT_EQ(
                text(std::string(c.dialog) == "updateInfoDialog" ? "updateInfoBody" : "updateErrorText"),
                c.text);
        }
        ASSERT_NO_FATAL_FAILURE(closeWith(
            std::string(c.dialog) == "updateInfoDialog" ? "updateInfoClose" : "updateErrorClose", c.dialog));
    }
}

// "Copy" puts the error on the clipboard and says "Copied" at the bottom of the popup.
TEST_F(UpdateDialogs, CopyPutsTheErrorOnTheClipboard) {
    updateServer.answer(200, R"({"error":"maintenance until noon"})");
    ASSERT_NO_FATAL_FAILURE(check());
    ASSERT_NO_FATAL_FAILURE(waitForDialog("updateErrorDialog"));
    clickNamed("updateErrorCopy");
    EXPECT_TRUE(test::spinUntil(
        [] { return QGuiApplication::clipboard()->text() == QStringLiteral("maintenance until noon"); }, 5s));
    EXPECT_TRUE(test::spinUntil([&] { return dialogShown(QStringLiteral("notice")); }, 5s));
    EXPECT_EQ(text("noticeText"), QStringLiteral("Copied"));
    EXPECT_TRUE(dialogShown(QStringLiteral("updateErrorDialog"))) << "copying leaves the dialog open";
}

// "Open website" of the no-release dialog closes it and opens the web site.
TEST_F(UpdateDialogs, NoReleaseOffersTheWebsite) {
    updateServer.answer(200, R"({"product":"brindle"})");
    ASSERT_NO_FATAL_FAILURE(check());
    ASSERT_NO_FATAL_FAILURE(waitForDialog("updateInfoDialog"));
    EXPECT_EQ(text("updateInfoAction"), QStringLiteral("Open website"));
    ASSERT_NO_FATAL_FAILURE(closeWith("updateInfoAction", "updateInfoDialog"));
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QString::fromLatin1(kVendorWebsite))});
}
