/*
 * Checks how an answer of the update service becomes an UpdateCheckResult, and how two versions
 * compare. parseUpdateResponse is fed literal bodies, while checkForUpdate is run with coroutines
 * that stand in for the network, one answering and one throwing. No real request is made, and the
 * query and local version below are shared constants.
 */
#include "core/UpdateCheck.h"

#include "core/Errors.h"
#include "core/VersionOrder.h"
#include "support/Await.h"

#include <gtest/gtest.h>

using namespace brindle;

namespace {

// Locale, platform and origin: the first two end up in the query of each address, and the origin
// is what paths and relative addresses are resolved against.
const UpdateQuery query{QStringLiteral("en"), QStringLiteral("windows"),
                        QUrl(QStringLiteral("https://updates.test"))};
const QString local = QStringLiteral("1.6.2.2");

} // namespace

// Versions compare number by number; letters, build suffixes and a leading v do not count.
TEST(UpdateCheck, VersionOrder) {
    const struct {
        const char* remote;
        const char* local;
        bool newer;
    } cases[] = {
        {"1.6.3", "1.6.2.2", true},
        {"v1.6.2.2", "1.6.2.2", false},
        {"1.6.2.2+5", "1.6.2.2", false},
        {"1.6.2.2.1", "1.6.2.2", true},
        {"1.7-beta", "1.6.2.2", false},
        {"1.6.10", "1.6.9", true},
        {"1.6.9", "1.6.10", false},
        {" V2.0 ", "1.9.9", true},
        {"1.6.2.2.0", "1.6.2.2", false},
        {"1.6", "1.6.2.2", false},
        {"", "0", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isVersionNewer(QString::fromLatin1(c.remote), QString::fromLatin1(c.local)), c.newer)
            << c.remote << " vs " << c.local;
    }
}

// Each kind of answer of the service gives its own outcome.
TEST(UpdateCheck, ParsesTheServiceAnswer) {
    const struct {
        const char* name;
        const char* body;
        // An error text that is not blank decides first, even with a newer version beside it. An
        // empty one is ignored; a version that is empty or not a string then means noRelease. JSON
        // that is not an object is a failure.
        UpdateStatus status;
        // Blanks around the version are removed, so " 1.5 " is also clean in the download path.
        const char* version;  // nullptr: none
        // Without a usable address the path is built from the version, even when nothing newer
        // exists. A given address keeps its other parameters, such as x=1, but its locale and
        // platform are replaced by those of the query.
        const char* download; // nullptr: none
        // The size in the message is in UTF-8 bytes: the quoted "été" has 5 characters but 2 + 2 +
        // 1 + 2 = 7 bytes.
        const char* message;  // nullptr: none
    } cases[] = {
        {"same version", R"({"current_version":"1.6.2.2"})", UpdateStatus::upToDate, "1.6.2.2",
         "https://updates.test/api/brindle/download/1.6.2.2?locale=en&platform=windows", nullptr},
        {"older version", R"({"current_version":" 1.5 "})", UpdateStatus::upToDate, "1.5",
         "https://updates.test/api/brindle/download/1.5?locale=en&platform=windows", nullptr},
        {"newer without address", R"({"current_version":"1.7"})", UpdateStatus::updateAvailable, "1.7",
         "https://updates.test/api/brindle/download/1.7?locale=en&platform=windows", nullptr},
        {"newer with a relative address", R"({"current_version":"1.7","download_url":"files/b.exe"})",
         UpdateStatus::updateAvailable, "1.7", "https://updates.test/files/b.exe?locale=en&platform=windows",
         nullptr},
        {"address with its own query",
         R"({"current_version":"1.7","download_url":"https://cdn.test/b.exe?x=1&locale=de&platform=mac"})",
         UpdateStatus::updateAvailable, "1.7", "https://cdn.test/b.exe?x=1&locale=en&platform=windows",
         nullptr},
        {"blank address", R"({"current_version":"1.7","download_url":"  "})", UpdateStatus::updateAvailable,
         "1.7", "https://updates.test/api/brindle/download/1.7?locale=en&platform=windows", nullptr},
        {"error text", R"({"error":"  maintenance  ","current_version":"1.7"})", UpdateStatus::failed,
         nullptr, nullptr, "maintenance"},
        {"empty error and version", R"({"error":"","current_version":""})", UpdateStatus::noRelease, nullptr,
         nullptr, nullptr},
        {"version of another type", R"({"current_version":17})", UpdateStatus::noRelease, nullptr, nullptr,
         nullptr},
        {"array", R"([1,2,3])", UpdateStatus::failed, nullptr, nullptr, "unexpected response (7 bytes)"},
        {"multi-byte text", R"("été")", UpdateStatus::failed, nullptr, nullptr,
         "unexpected response (7 bytes)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const UpdateCheckResult result = parseUpdateResponse(QString::fromUtf8(c.body), local, query);
        EXPECT_EQ(result.status, c.status);
        // Comparing optionals keeps an absent value distinct from an empty text.
        EXPECT_EQ(result.version, c.version ? std::optional(QString::fromUtf8(c.version)) : std::nullopt);
        EXPECT_EQ(result.downloadUri,
                  c.download ? std::optional(QUrl(QString::fromUtf8(c.download))) : std::nullopt);
        EXPECT_EQ(result.message, c.message ? std::optional(QString::fromUtf8(c.message)) : std::nullopt);
    }
}

// The texts shown in the update dialog are taken as published; values of other types are absent.
TEST(UpdateCheck, KeepsTheReleaseTexts) {
    const UpdateCheckResult full = parseUpdateResponse(
        QStringLiteral(
            R"({"current_version":"2.0","release_notes":" Faster.\n","release_date":"2026-01-02","product":"b"})"),
        local, query);
    // Blanks and the line break survive here, unlike in the version and the error text, which are
    // trimmed.
    EXPECT_EQ(full.releaseNotes, QStringLiteral(" Faster.\n"));
    EXPECT_EQ(full.releaseDate, QStringLiteral("2026-01-02"));
    EXPECT_EQ(full.product, QStringLiteral("b"));
    // A number, a null and an array: each leaves its own field empty.
    const UpdateCheckResult typed = parseUpdateResponse(
        QStringLiteral(R"({"current_version":"2.0","release_notes":1,"release_date":null,"product":[]})"),
        local, query);
    EXPECT_EQ(typed.releaseNotes, std::nullopt);
    EXPECT_EQ(typed.releaseDate, std::nullopt);
    EXPECT_EQ(typed.product, std::nullopt);
}

// Text that is no JSON fails with the decoder's own explanation behind a fixed prefix.
TEST(UpdateCheck, InvalidJsonNamesTheDecoderError) {
    const UpdateCheckResult result = parseUpdateResponse(QStringLiteral("<html>"), local, query);
    EXPECT_EQ(result.status, UpdateStatus::failed);
    ASSERT_TRUE(result.message);
    EXPECT_TRUE(result.message->startsWith(QStringLiteral("invalid response: ")))
        << result.message->toStdString();
    // Only the length is checked, since the wording after the prefix belongs to the JSON library
    // and may change with it.
    EXPECT_GT(result.message->size(), QStringLiteral("invalid response: ").size());
}

// The request goes to the version path of the origin with the locale and platform, and a failing
// transport becomes a failed result with its own text.
TEST(UpdateCheck, CheckAsksTheVersionAddressAndNeverThrows) {
    QUrl asked;
    // A coroutine lambda reaches its captures through the lambda object, so that object and asked
    // must outlive the task. Here both are locals that last beyond the await.
    auto answer = [&asked](QUrl url) -> QCoro::Task<QString> {
        asked = url;
        co_return QStringLiteral(R"({"current_version":"1.6.3"})");
    };
    const UpdateCheckResult found = test::await(checkForUpdate(query, local, answer));
    EXPECT_EQ(asked,
              QUrl(QStringLiteral("https://updates.test/api/brindle/version?locale=en&platform=windows")));
    EXPECT_EQ(found.status, UpdateStatus::updateAvailable);

    auto refuse = [](QUrl) -> QCoro::Task<QString> {
        throw Error(QStringLiteral("connection refused"));
        // Never reached, but it is what makes this lambda a coroutine. Without it the error would
        // be thrown by the call itself instead of arriving through the awaited task.
        co_return QString();
    };
    const UpdateCheckResult failed = test::await(checkForUpdate(query, local, refuse));
    EXPECT_EQ(failed.status, UpdateStatus::failed);
    EXPECT_EQ(failed.message, QStringLiteral("connection refused"));
}
