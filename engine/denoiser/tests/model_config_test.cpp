/*
 * Checks how INI text turns into a model configuration, starting from the bundled settings or from
 * a small text with one line changed. Three outcomes are kept apart: good text gives values,
 * malformed numbers give an error result, and a missing key or section ends the process. An
 * unsupported model type is a separate matter, since reading succeeds and only the later type
 * check reports it.
 */
#include "denoiser/model_config.h"

#include <gtest/gtest.h>

namespace zuvo::nfilt {
namespace {

// `df_order` stands only under [deepfilternet] and `norm_alpha` is absent, so the unchanged text
// exercises the fallback for the first and the derivation from `norm_tau` for the second.
const char* kMinimal = R"([deepfilternet]
conv_lookahead = 2
conv_ch = 64
df_order = 5
df_lookahead = 2
[df]
sr = 48000
fft_size = 960
hop_size = 480
nb_erb = 32
nb_df = 96
min_nb_erb_freqs = 2
norm_tau = 1
[train]
model = deepfilternet3
)";

DfResult<DfModelConfig> read(const std::string& text) {
    return DfModelConfig::from_ini(IniDocument::parse(text).value());
}

// Only the first match is changed, and `from` must occur in the text: otherwise find gives npos
// and std::string::replace throws std::out_of_range.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
    return text;
}

TEST(DfModelConfig, CarriedConfiguration) {
    const auto config = DfModelConfig::from_ini(DfParams::default_params().config);
    ASSERT_TRUE(config.ok()) << config.error().message;
    const DfModelConfig& c = config.value();
    EXPECT_EQ(c.sr, 48000u);
    EXPECT_EQ(c.fft_size, 960u);
    EXPECT_EQ(c.hop_size, 480u);
    EXPECT_EQ(c.nb_erb, 32u);
    EXPECT_EQ(c.nb_df, 96u);
    EXPECT_EQ(c.df_order, 5u);
    EXPECT_EQ(c.conv_ch, 64u);
    EXPECT_EQ(c.lookahead(), 2u);
    EXPECT_FLOAT_EQ(c.norm_alpha, 0.99f);
    EXPECT_TRUE(c.check_model_type().ok());
}

TEST(DfModelConfig, DfOrderFallsBackToTheNetworkSection) {
    const auto config = read(kMinimal);
    ASSERT_TRUE(config.ok()) << config.error().message;
    EXPECT_EQ(config.value().df_order, 5u);
    const auto own = read(replaced(kMinimal, "[df]\n", "[df]\ndf_order = 3\n"));
    EXPECT_EQ(own.value().df_order, 3u); // [df] first
}

TEST(DfModelConfig, NormAlphaIsUsedUnchangedWhenGiven) {
    const auto config = read(replaced(kMinimal, "norm_tau = 1", "norm_alpha = 0.95"));
    EXPECT_FLOAT_EQ(config.value().norm_alpha, 0.95f);
}

// The messages quote the offending text as written, so a change of wording breaks these cases. A
// leading plus sign is accepted, a minus sign is not.
TEST(DfModelConfig, BadValuesAndModelTypesAreErrors) {
    struct Case { const char* name; std::string text; const char* message; };
    const Case cases[] = {
        {"negative", replaced(kMinimal, "nb_df = 96", "nb_df = -96"), "not an unsigned integer: -96"},
        {"letters", replaced(kMinimal, "sr = 48000", "sr = 48k"), "not an unsigned integer: 48k"},
        {"real tau", replaced(kMinimal, "norm_tau = 1", "norm_tau = fast"), "not a real number: fast"},
    };
    for (const Case& c : cases) {
        const auto config = read(c.text);
        ASSERT_FALSE(config.ok()) << c.name;
        EXPECT_EQ(config.error().message, c.message) << c.name;
    }
    EXPECT_TRUE(read(replaced(kMinimal, "sr = 48000", "sr = +48000")).ok());

    const auto v2 = read(replaced(kMinimal, "deepfilternet3", "deepfilternet2")).value();
    EXPECT_EQ(v2.check_model_type().error().message,
              "DeepFilterNet2 models are deprecated. Please use version v0.3.1 for these models.");
    const auto other = read(replaced(kMinimal, "deepfilternet3", "mynet")).value();
    EXPECT_EQ(other.check_model_type().error().message, "Unsupported model type mynet");
}

TEST(DfModelConfigDeathTest, MissingKeysAndSectionsStop) {
    // The statement runs in a child process, which must exit with this status and name the missing
    // key or section on stderr. A plain error result would not satisfy the test.
    EXPECT_EXIT((void)read(replaced(kMinimal, "nb_erb = 32\n", "")), ::testing::ExitedWithCode(kStopExitStatus),
                "nb_erb");
    EXPECT_EXIT((void)read(replaced(kMinimal, "[train]", "[training]")), ::testing::ExitedWithCode(kStopExitStatus),
                "train");
}

} // namespace
} // namespace zuvo::nfilt
