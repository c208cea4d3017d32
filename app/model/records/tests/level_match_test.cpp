/*
 * Checks the gains that let a processed mix and its original, or several candidates, be heard at
 * equal loudness. The tables show two steps: louder material comes down to the quietest, then all
 * of it is lowered together until the highest sample peak is at -1 dBFS. Each row's name is
 * printed when it fails.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "model/records/level_match.h"

using namespace zuvo::app;

namespace {

Report::Levels levels(std::optional<double> lufs, std::optional<double> peak) {
    Report::Levels l;
    l.integrated_lufs = lufs;
    l.sample_peak_dbfs = peak;
    // A peak of 5 would ask for another 6 dB of headroom, so any use of it would show in the gains
    // expected below.
    l.true_peak_dbtp = 5; // never used
    return l;
}

struct Case {
    const char* name;
    std::optional<Report::Levels> processed;
    std::optional<Report::Levels> original;
    bool ready;
    double procDb, origDb;
    bool matched;
};

} // namespace

TEST(LevelMatch, GainsFollowLoudnessThenSamplePeakHeadroom) {
    // In the third row the processed mix is 2 dB louder and comes down by 2, leaving peaks of -2.5
    // and 2. The peak of 2 needs 3 dB more to reach -1, taken from both: -5 and -3. Without a
    // match the headroom step still applies.
    const Case cases[] = {
        {"nothing known", std::nullopt, std::nullopt, false, 0, 0, false},
        {"processed louder: turned down by the difference", levels(-14, -3), levels(-20, -8), true, -6, 0, true},
        {"original above full scale: both lowered to -1 dBFS", levels(-10, -0.5), levels(-12, 2), true, -5, -3, true},
        {"original louder: only it is turned down", levels(-20, -30), levels(-14, -30), true, 0, -6, true},
        {"equal loudness", levels(-16, -10), levels(-16, -10), true, 0, 0, true},
        {"original not ready: its peak is ignored", levels(-14, -0.5), levels(-20, 3), false, -0.5, -0.5, false},
        {"undefined loudness: headroom only", levels(std::nullopt, -5), levels(-20, -0.2), true, -0.8, -0.8, false},
        {"missing peaks count as -120", levels(-14, std::nullopt), levels(-20, std::nullopt), true, -6, 0, true},
    };
    for (const Case& c : cases) {
        const PlaybackGains g = matchLevels(c.processed, c.original, c.ready);
        EXPECT_NEAR(g.processedDb, c.procDb, 1e-12) << c.name;
        EXPECT_NEAR(g.originalDb, c.origDb, 1e-12) << c.name;
        EXPECT_EQ(g.matched, c.matched) << c.name;
    }
}

TEST(LevelMatch, PlayerVolumeNeverBoostsAndSurvivesNonsense) {
    // The two gains are added in dB and the sum is capped at full volume: 0 + 6 gives 1.
    EXPECT_FLOAT_EQ(playerVolume(0, 6), 1.0f);
    // A sum of -6 dB is 10^(-6/20), that is 10^-0.3, however it is split between the two gains.
    EXPECT_FLOAT_EQ(playerVolume(-6, 0), static_cast<float>(std::pow(10.0, -0.3)));
    EXPECT_FLOAT_EQ(playerVolume(-3, -3), static_cast<float>(std::pow(10.0, -0.3)));
    // Minus infinity and NaN must both end in silence, not in an undefined volume.
    EXPECT_EQ(playerVolume(0, -std::numeric_limits<double>::infinity()), 0.0f);
    EXPECT_EQ(playerVolume(0, std::numeric_limits<double>::quiet_NaN()), 0.0f);
}

TEST(LevelMatch, CandidatesAreTurnedDownToTheQuietestAndKeptUnderTheCeiling) {
    using L = std::optional<Report::Levels>;
    struct Row {
        const char* name;
        std::vector<L> candidates;
        std::vector<double> gains;
        bool matched;
    };
    // In the second row the louder candidate comes down by 3, then the other's peak of -0.5 costs
    // both another 0.5. A single undefined loudness cancels the match for the whole list, but its
    // peak still counts.
    const Row rows[] = {
        {"louder one down by the difference", {levels(-20, -10), levels(-23, -10)}, {-3, 0}, true},
        {"then both lowered by the quieter one's peak above -1",
         {levels(-20, -10), levels(-23, -0.5)},
         {-3.5, -0.5},
         true},
        {"three: all down to the quietest", {levels(-18, -20), levels(-24, -20), levels(-21, -20)}, {-6, 0, -3}, true},
        {"one undefined loudness: no match, the peak still counts",
         {levels(-20, -0.2), levels(std::nullopt, -6), levels(-23, -9)},
         {-0.8, -0.8, -0.8},
         false},
        {"a single candidate is not matched", {levels(-20, 1)}, {-2}, false},
        {"no levels at all", {std::nullopt, std::nullopt}, {0, 0}, false},
        {"none", {}, {}, false},
    };
    for (const Row& r : rows) {
        const MatchedGains g = matchGains(r.candidates);
        // The sizes must agree before the loop, which indexes both lists.
        ASSERT_EQ(g.gainsDb.size(), r.gains.size()) << r.name;
        for (std::size_t i = 0; i < r.gains.size(); ++i)
            EXPECT_NEAR(g.gainsDb[i], r.gains[i], 1e-12) << r.name << " #" << i;
        EXPECT_EQ(g.matched, r.matched) << r.name;
    }
}
