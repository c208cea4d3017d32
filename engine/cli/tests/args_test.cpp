/*
 * Pins how counts and options are read from the command line, calling parse_count, arg and
 * has_flag directly on small inputs.
 */
#include "cli/cli.h"

#include <gtest/gtest.h>

namespace zuvo {
namespace {

TEST(CliArgs, ParseCount) {
    struct Case {
        const char* text;
        std::optional<std::uint64_t> want;
    };
    // One leading plus and leading zeros are accepted. The largest value is 2^64 - 1; one more
    // gives nothing instead of wrapping to 0.
    const Case cases[] = {
        {"1200", 1200},
        {"+7", 7},
        {"0", 0},
        {"007", 7},
        {"18446744073709551615", UINT64_MAX},
        {"18446744073709551616", std::nullopt}, // 2^64
        {"99999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"-5", std::nullopt},
        {"++5", std::nullopt},
        {"+-5", std::nullopt},
        {"12a", std::nullopt},
        {" 12", std::nullopt},
        {"1e3", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_count(c.text), c.want) << '"' << c.text << '"';
}

TEST(CliArgs, OptionLookup) {
    // "--spec" stands at positions 1, 4 and 5: the first is the option that answers, the second is
    // taken as the value of "--out".
    const Args args{"render", "--spec", "a.json", "--out", "--spec", "--spec", "b.json", "--bins"};
    EXPECT_EQ(arg(args, "--spec"), "a.json");  // first occurrence wins
    EXPECT_EQ(arg(args, "--out"), "--spec");   // a value may look like an option
    EXPECT_EQ(arg(args, "--bins"), std::nullopt); // last element has no value
    EXPECT_EQ(arg(args, "--report"), std::nullopt);
    EXPECT_EQ(arg(args, "--SPEC"), std::nullopt); // case-sensitive
    EXPECT_TRUE(has_flag(args, "--bins"));
    EXPECT_FALSE(has_flag(args, "--progress"));
}

} // namespace
} // namespace zuvo
