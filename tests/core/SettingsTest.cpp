/*
 * Covers the application settings from text to disk: parsing a hotkey, reading each JSON key,
 * turning a day count into a retention limit, and loading and saving through SettingsStore. Bad
 * input gives way to a fallback instead of an exception throughout. The store tests share a
 * fixture that collects log lines, so they can tell a silent fallback from a reported one.
 */
#include "core/AppSettings.h"
#include "core/Log.h"
#include "core/SettingsStore.h"
#include "support/TempDir.h"

#include <QSignalSpy>
#include <gtest/gtest.h>
#include <limits>

using namespace brindle;

TEST(HotkeySpec, ParsesTextsOrFallsBack) {
    const HotkeySpec fallback;
    struct Case {
        const char* text;
        const char* label; // nullptr: the fallback
    };
    // Blanks and case do not matter, synonyms such as meta and super both mean Win, and a repeated
    // modifier counts once. The label has its own order, Win, Ctrl, Alt, Shift, whatever order was
    // typed. A valid text needs at least one modifier and exactly one allowed key.
    const Case cases[] = {
        {"ctrl + alt + F5", "Ctrl+Alt+F5"},
        {"Shift+Win+v", "Win+Shift+V"},
        {"meta+control+menu+shift+F12", "Win+Ctrl+Alt+Shift+F12"},
        {"super+super+a", "Win+A"},
        {"Win+Shift+", nullptr},
        {"V", nullptr},
        {"Ctrl+1", nullptr},
        {"Ctrl+A+B", nullptr},
        {"Ctrl+F13", nullptr},
        {"", nullptr},
        {" + ", nullptr},
    };
    // Differs from the default hotkey, so returning the built-in default instead of the given
    // fallback would be noticed.
    const HotkeySpec other{false, true, false, false, QStringLiteral("Q")};
    for (const Case& c : cases) {
        const HotkeySpec parsed = HotkeySpec::parse(QString::fromUtf8(c.text), other);
        EXPECT_EQ(parsed.label(), c.label ? QString::fromUtf8(c.label) : other.label()) << c.text;
    }
    EXPECT_EQ(fallback.label(), QStringLiteral("Win+Shift+V"));
    // 26 letters and 12 function keys make 38; digits are not among them, which is why "Ctrl+1"
    // falls back.
    EXPECT_EQ(HotkeySpec::allowedKeys().size(), 38);
    EXPECT_EQ(HotkeySpec::allowedKeys().last(), QStringLiteral("F12"));
}

TEST(AppSettings, ReadsEachKeyOnItsOwn) {
    struct Case {
        const char* json;
        std::int64_t maxEntries;
        std::int64_t retentionDays;
        const char* hotkey;
        bool autoStart;
        bool backgroundService;
    };
    // A value of the wrong type costs only its own key; the others are still read. 500.0 counts as
    // a whole number while 1.5 and "500" do not, and 0 does not stand for false. Negative and huge
    // numbers pass unchanged, and unknown keys are ignored.
    const Case cases[] = {
        {"{}", 1000, 30, "Win+Shift+V", false, true},
        {R"({"maxEntries":500.0,"retentionDays":0})", 500, 0, "Win+Shift+V", false, true},
        {R"({"maxEntries":"500","retentionDays":1.5})", 1000, 30, "Win+Shift+V", false, true},
        {R"({"maxEntries":-4,"retentionDays":99999999})", -4, 99999999, "Win+Shift+V", false, true},
        {R"({"hotkey":"meta+control+menu+shift+F12"})", 1000, 30, "Win+Ctrl+Alt+Shift+F12", false, true},
        {R"({"hotkey":"Ctrl+F13"})", 1000, 30, "Win+Shift+V", false, true},
        {R"({"hotkey":5,"autoStart":"yes","backgroundService":0})", 1000, 30, "Win+Shift+V", false, true},
        {R"({"autoStart":true,"backgroundService":false,"other":1})", 1000, 30, "Win+Shift+V", true, false},
        {R"({"maxEntries":null})", 1000, 30, "Win+Shift+V", false, true},
    };
    for (const Case& c : cases) {
        const AppSettings s = AppSettings::fromJson(parseJson(c.json));
        EXPECT_EQ(s.maxEntries, c.maxEntries) << c.json;
        EXPECT_EQ(s.retentionDays, c.retentionDays) << c.json;
        EXPECT_EQ(s.hotkey.label(), QString::fromUtf8(c.hotkey)) << c.json;
        EXPECT_EQ(s.autoStart, c.autoStart) << c.json;
        EXPECT_EQ(s.backgroundService, c.backgroundService) << c.json;
    }
}

TEST(AppSettings, RetentionPolicyHasNoAgeLimitAtZeroOrBelow) {
    EXPECT_EQ(AppSettings().retentionPolicy().maxAge, std::chrono::hours(24 * 30));
    // An empty argument to copyWith keeps the current value. The order is maxEntries,
    // retentionDays, hotkey, autoStart.
    EXPECT_FALSE(AppSettings().copyWith({}, 0, {}, {}).retentionPolicy().maxAge);
    EXPECT_FALSE(AppSettings().copyWith({}, -3, {}, {}).retentionPolicy().maxAge);
    EXPECT_EQ(AppSettings().copyWith(7, {}, {}, {}).retentionPolicy().maxEntries, 7);
}

// Day counts at and past the largest age that milliseconds hold: the limit saturates, so the
// cutoff lies before every timestamp instead of wrapping round to after all of them.
TEST(AppSettings, HugeRetentionKeepsAsLongAsPossible) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    // Integer division gives 106751991167 days. One more day in milliseconds would no longer fit
    // into 64 bits.
    constexpr std::int64_t kLastExactDays = kMax / 86'400'000;
    constexpr std::int64_t kNow = 1'700'000'000'000;
    // Two limits act in turn. Reading the JSON caps the day count at the 64-bit maximum, as for
    // 1e300; turning days into milliseconds caps again, so one day past the exact range keeps its
    // count but gets the largest age.
    const struct {
        const char* name;
        std::string json;
        std::int64_t days;
        std::int64_t maxAgeMs;
    } cases[] = {
        {"last day count that fits", R"({"retentionDays":106751991167})", kLastExactDays,
         kLastExactDays * 86'400'000},
        {"one day more", R"({"retentionDays":106751991168})", kLastExactDays + 1, kMax},
        {"two hundred billion", R"({"retentionDays":200000000000})", 200'000'000'000, kMax},
        {"1e12 as a float", R"({"retentionDays":1e12})", 1'000'000'000'000, kMax},
        {"int64 maximum", R"({"retentionDays":9223372036854775807})", kMax, kMax},
        {"past int64", R"({"retentionDays":18446744073709551615})", kMax, kMax},
        {"1e300 as a float", R"({"retentionDays":1e300})", kMax, kMax},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const AppSettings settings = AppSettings::fromJson(parseJson(c.json));
        EXPECT_EQ(settings.retentionDays, c.days);
        const RetentionPolicy policy = settings.retentionPolicy();
        ASSERT_TRUE(policy.maxAge);
        EXPECT_EQ(policy.maxAge->count(), c.maxAgeMs);
        EXPECT_LT(*policy.cutoffMs(kNow), 0) << "no timestamp is old enough";
    }
    const RetentionPolicy longest{1000, std::chrono::milliseconds::max()};
    // -5 minus the maximum lies 4 below the smallest 64-bit value, so the result stops at that
    // value.
    EXPECT_EQ(longest.cutoffMs(-5), std::numeric_limits<std::int64_t>::min()) << "saturates, never wraps";
    // The LL is needed: 30 days are 2,592,000,000 ms, more than a 32-bit int holds. The cutoff
    // comes to 1,697,408,000,000.
    EXPECT_EQ(AppSettings().retentionPolicy().cutoffMs(kNow), kNow - 30 * 86'400'000LL);
}

// Gathers in logged what the code under test writes through logLine, so that tests can count the
// lines. Tests that loop over several files clear it at the start of each round.
class SettingsStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        setLogHook([this](const QString& line) { logged << line; });
    }
    void TearDown() override {
        // The hook from SetUp points into this fixture, so it must be replaced before the fixture
        // is destroyed. One that discards its line is used because an empty hook would send lines
        // to standard error.
        setLogHook([](const QString&) {});
    }

    test::TempDir dir;
    QStringList logged;
};

TEST_F(SettingsStoreTest, MissingFileGivesDefaultsAndFirstChangeWritesAllKeys) {
    SettingsStore store;
    store.load(dir.path());
    EXPECT_EQ(store.settings(), AppSettings());
    // Loading alone must not create the file.
    EXPECT_FALSE(QFile::exists(dir.file(SettingsStore::kFileName)));

    QSignalSpy changed(&store, &SettingsStore::changed);
    store.update(AppSettings());
    EXPECT_EQ(changed.count(), 0) << "an unchanged value neither notifies nor writes";
    EXPECT_FALSE(QFile::exists(dir.file(SettingsStore::kFileName)));

    // A single changed value is enough to write all five keys, the untouched ones with their
    // defaults.
    store.update(AppSettings().copyWith(500, {}, {}, {}));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(
        dir.read(SettingsStore::kFileName),
        R"({"maxEntries":500,"retentionDays":30,"hotkey":"Win+Shift+V","autoStart":false,"backgroundService":true})");
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("kestrel_app_settings.json.tmp"))));
    EXPECT_TRUE(logged.isEmpty());
}

TEST_F(SettingsStoreTest, BrokenOrForeignFilesLeaveDefaults) {
    struct Case {
        QByteArray content;
        bool logs;
    };
    // Only text that fails to parse is logged, and an empty file belongs to that group. An array
    // or a string is valid JSON of the wrong kind and is passed over silently.
    const Case cases[] = {{"{\"maxEntries\":", true}, {"[1,2]", false}, {"\"text\"", false}, {"", true}};
    for (const Case& c : cases) {
        logged.clear();
        dir.write(SettingsStore::kFileName, c.content);
        SettingsStore store;
        store.load(dir.path());
        EXPECT_EQ(store.settings(), AppSettings()) << c.content.constData();
        ASSERT_EQ(logged.size(), c.logs ? 1 : 0) << c.content.constData();
        if (c.logs) {
            EXPECT_TRUE(logged[0].startsWith(QStringLiteral("settings load failed (use defaults): ")));
        }
    }
}

// A file is one JSON object and nothing else but white space; anything after the object
// (a NUL byte included, which the parser would otherwise take for the end) makes it malformed.
TEST_F(SettingsStoreTest, BytesAfterTheObjectMakeTheFileMalformed) {
    // Rows with a NUL byte give their length, as QByteArray would otherwise stop at the first one.
    // The object has 17 bytes: with two NULs and "garbage" that makes 26, with one NUL 18.
    const struct {
        QByteArray content;
        bool accepted;
    } cases[] = {
        {QByteArray("{\"maxEntries\": 5}"), true},
        {QByteArray(" \t{\"maxEntries\": 5}\r\n\n "), true},
        {QByteArray("{\"maxEntries\": 5}\0\0garbage", 26), false},
        {QByteArray("{\"maxEntries\": 5}\0", 18), false},
        {QByteArray("{\"maxEntries\": 5}garbage"), false},
        {QByteArray("{\"maxEntries\": 5}{}"), false},
        {QByteArray("{\"maxEntries\": 5}\x1a"), false},
    };
    for (const auto& c : cases) {
        logged.clear();
        dir.write(SettingsStore::kFileName, c.content);
        SettingsStore store;
        store.load(dir.path());
        // The default rather than 5 shows that the file is refused as a whole, not read up to the
        // end of the object. Percent encoding keeps NUL bytes visible in the failure text.
        EXPECT_EQ(store.settings().maxEntries, c.accepted ? 5 : AppSettings().maxEntries)
            << c.content.toPercentEncoding().constData();
        ASSERT_EQ(logged.size(), c.accepted ? 0 : 1) << c.content.toPercentEncoding().constData();
        if (!c.accepted) {
            EXPECT_TRUE(logged[0].startsWith(QStringLiteral("settings load failed (use defaults): ")));
        }
    }
}

TEST_F(SettingsStoreTest, UnusedFlagSurvivesChanges) {
    dir.write(SettingsStore::kFileName, R"({"backgroundService":false,"hotkey":"ctrl+alt+f5"})");
    SettingsStore store;
    store.load(dir.path());
    // copyWith has no argument for backgroundService, so the false from the file has to be carried
    // along by each copy and each save.
    store.update(store.settings().copyWith(10, 7, {}, true));
    store.update(store.settings().copyWith({}, {}, HotkeySpec::parse(QStringLiteral("Alt+Q"), {}), {}));
    EXPECT_EQ(
        dir.read(SettingsStore::kFileName),
        R"({"maxEntries":10,"retentionDays":7,"hotkey":"Alt+Q","autoStart":true,"backgroundService":false})");
}

TEST_F(SettingsStoreTest, SaveFailureKeepsTheValueAndLogs) {
    SettingsStore store;
    // A folder that does not exist is no error for load, but the later save fails because nothing
    // creates it. Hence the single log line, while the new value stays in force in memory.
    store.load(dir.file(QStringLiteral("missing-folder")));
    store.update(AppSettings().copyWith(3, {}, {}, {}));
    EXPECT_EQ(store.settings().maxEntries, 3);
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged[0].startsWith(QStringLiteral("settings save failed: ")));
}
