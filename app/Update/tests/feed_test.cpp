// The feed's address rule, its decoding, the version comparison and the
// maintenance language.
#include <gtest/gtest.h>

#include "Update/maint_lang.h"
#include "Update/update_feed.h"
#include "Update/update_verifier.h"
#include "Update/version_compare.h"
#include "shell/core/settings.h"

using namespace zuvo::app;

// Parts compare as numbers, so 1.10 is above 1.9, and absent parts count as 0. A single leading v
// is dropped: "vv1" still begins with a letter and counts as 0. Text after the digits is ignored
// ("10a" equals 10), empty parts are skipped ("1..2" equals 1.2), and a number too large to hold
// becomes 0 instead of wrapping.
TEST(VersionCompare, FollowsTheNumericRule) {
    const struct {
        const char* a;
        const char* b;
        int result;
    } cases[] = {
        {"v1.2", "1.2.0", 0},
        {"V1.2", "1.2", 0},
        {"1.10", "1.9", 1},
        {"1.2.3-beta", "1.2.3", 0},
        {"", "0", 0},
        {"2", "1.99.99", 1},
        {"1..2", "1.2", 0},
        {"rc1", "0", 0},
        {"10a", "10", 0},
        {"0.6.2", "0.7.0", -1},
        {"99999999999999999999", "0", 0},
        {"1.١", "1.0", 0}, // a run with other numerals counts as 0
        {"vv1", "0", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compareVersions(c.a, c.b), c.result) << c.a << " vs " << c.b;
        // The swapped order must give the opposite sign, so the comparison cannot favour one side.
        EXPECT_EQ(compareVersions(c.b, c.a), -c.result) << c.b << " vs " << c.a;
        // The verifier has its own entry point for comparing; it must agree with the feed's rule,
        // or the two could differ on what is newer.
        EXPECT_EQ(UpdateVerifier::compare(c.a, c.b), c.result);
    }
}

TEST(UpdateFeed, OverrideCountsOnlyForPlainHttpOnThisMachine) {
    const QUrl pub = publicFeedUrl();
    EXPECT_EQ(pub.scheme(), "https");
    // The ending .invalid is reserved and never resolves, so this address cannot reach a real
    // server.
    EXPECT_TRUE(pub.host().endsWith(".invalid"));
    EXPECT_EQ(pub.path(), "/zuvo/update.json");
    const struct {
        std::optional<QString> env;
        std::optional<QString> setting;
        QUrl expected;
    } cases[] = {
        {"http://localhost:8123/feed.json?x=1", "http://127.0.0.1/other", QUrl("http://localhost:8123/feed.json?x=1")},
        {"http://127.0.0.1/f", std::nullopt, QUrl("http://127.0.0.1/f")},
        {std::nullopt, "http://127.0.0.1:9/s.json", QUrl("http://127.0.0.1:9/s.json")},
        {"https://localhost/feed.json", "http://127.0.0.1/s", pub}, // the setting is not consulted
        {"http://example.com/feed.json", std::nullopt, pub},
        {"", "http://127.0.0.1/s", pub},
        {"HTTP://localhost/feed.json", std::nullopt, pub},
        {"http://LOCALHOST/feed.json", std::nullopt, pub},
        {"http://localhost.evil.test/feed.json", std::nullopt, pub},
        {"http://localhost@evil.test/", std::nullopt, pub},
        {"http:///feed.json", std::nullopt, pub},
        {"http://local%68ost/", std::nullopt, pub},
        {"http://local host/", std::nullopt, pub},
        {std::nullopt, std::nullopt, pub},
    };
    for (const auto& c : cases)
        EXPECT_EQ(chooseFeedUrl(c.env, c.setting), c.expected) << c.env.value_or("-").toStdString();
}

TEST(UpdateFeed, RequestReplacesTheWholeQuery) {
    // Neither x nor y survives; the time passed in becomes the only parameter.
    EXPECT_EQ(feedRequestUrl(QUrl("http://localhost:8123/feed.json?x=1&y=2"), 1765670400).toString(),
              "http://localhost:8123/feed.json?t=1765670400");
}

TEST(UpdateFeed, DecodesDocumentsByTheKeyRules) {
    // When `decodes` is false the remaining columns are not compared.
    struct Row {
        const char* name;
        const char* body;
        bool decodes;
        QString offered;
        std::optional<QString> mac;
        std::optional<QString> sha;
        bool mandatory;
    };
    // A wrong type in `version`, `mandatory` or `changes` rejects the whole document, while a
    // wrong type in `download_url` or `sha256` only leaves that value empty. Null counts as
    // missing, and without a version 0.0.0 is offered. A version may have 32 characters: 10 for
    // "1.2.3-beta", 7 for "+build." and 15 zeros are accepted, whereas the row with 35 is refused,
    // as are slashes and quotes.
    const Row rows[] = {
        {"app_version wins", R"({"app_version":"0.7.0","version":"0.5.0"})", true, "0.7.0", {}, {}, false},
        {"version alone", R"({"version":"0.7.0","extra":[1]})", true, "0.7.0", {}, {}, false},
        {"no version", R"({})", true, "0.0.0", {}, {}, false},
        {"nulls are missing", R"({"version":null,"mandatory":null,"changes":null})", true, "0.0.0", {}, {}, false},
        {"maps",
         R"({"version":"1","download_url":{"mac":"https://a/b.pkg","win":"x"},"sha256":{"mac":"ab"},"mandatory":true})",
         true, "1", "https://a/b.pkg", "ab", true},
        {"plain strings are mac", R"({"version":"1","download_url":"https://a/b.pkg","sha256":"cd"})", true, "1",
         "https://a/b.pkg", "cd", false},
        {"bad maps are empty", R"({"version":"1","download_url":{"mac":3},"sha256":5})", true, "1", {}, {}, false},
        {"mandatory as text", R"({"version":"1","mandatory":"yes"})", false, {}, {}, {}, false},
        {"version as number", R"({"version":1})", false, {}, {}, {}, false},
        {"changes as object", R"({"changes":{}})", false, {}, {}, {}, false},
        {"html", "<html>hello</html>", false, {}, {}, {}, false},
        {"array", "[]", false, {}, {}, {}, false},
        {"empty body", "", false, {}, {}, {}, false},
        {"version naming another path", R"({"version":"1/../../x"})", false, {}, {}, {}, false},
        {"version with a quote", R"({"app_version":"1\"; rm -rf /"})", false, {}, {}, {}, false},
        {"version too long", R"({"version":"1.2.3.4.5.6.7.8.9.10.11.12.13.14.15"})", false, {}, {}, {}, false},
        {"thirty-two characters",
         R"({"version":"1.2.3-beta+build.000000000000000"})",
         true,
         "1.2.3-beta+build.000000000000000",
         {},
         {},
         false},
    };
    for (const Row& r : rows) {
        const auto info = decodeFeed(QByteArray(r.body));
        // Fatal, so that the lines below never read a value that is not there.
        ASSERT_EQ(info.has_value(), r.decodes) << r.name;
        if (!info) continue;
        EXPECT_EQ(info->offeredVersion(), r.offered) << r.name;
        EXPECT_EQ(info->macDownload(), r.mac) << r.name;
        EXPECT_EQ(info->macSha256(), r.sha) << r.name;
        EXPECT_EQ(info->mandatory, r.mandatory) << r.name;
    }
}

TEST(UpdateFeed, FetchErrorsAreDescribed) {
    // A status reads the same in each language and a network error passes its text on unchanged.
    // Only the unreadable feed, which is what a default FetchError means, is translated.
    EXPECT_EQ((FetchError{FetchError::Kind::badStatus, 404, {}}.describe(Lang::ro)), "HTTP 404");
    EXPECT_EQ((FetchError{FetchError::Kind::network, 0, "Connection refused"}.describe(Lang::en)),
              "Connection refused");
    EXPECT_EQ(FetchError{}.describe(Lang::ro), "informațiile despre versiune sunt ilizibile");
    EXPECT_EQ(FetchError{}.describe(Lang::en), "the version information is unreadable");
    EXPECT_EQ(FetchError{}.describe(Lang::es), "la información de versión es ilegible");
}

TEST(MaintenanceLanguage, ReadsTheSettingAtEveryUse) {
    Settings& settings = Settings::standard();
    // The store is shared by the whole process, so a value left by an earlier test must go before
    // the default can be checked.
    settings.remove("lang");
    EXPECT_EQ(U::lang(), Lang::ro);
    const struct {
        const char* stored;
        Lang lang;
    } cases[] = {{"es", Lang::es}, {"en", Lang::en},  {"fr", Lang::ro},
                 {"EN", Lang::ro}, {"en ", Lang::ro}, {"ro", Lang::ro}};
    // Stored values must match exactly: "EN" and "en " fall back to Romanian just like an unknown
    // language. Nothing is reloaded between the rows, so a language remembered from the first use
    // would fail here.
    for (const auto& c : cases) {
        settings.setText("lang", c.stored);
        EXPECT_EQ(U::lang(), c.lang) << c.stored;
    }
    // Leaves the shared settings without a language, so later tests see the default again.
    settings.remove("lang");
}
