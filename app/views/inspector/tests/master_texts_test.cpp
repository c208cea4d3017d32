/*
 * Checks the wording and the choices behind the master results as plain functions. Reports and
 * settings are built by hand, so no window, model or render takes part. Two small builders give a
 * report with chosen peaks and a master part that missed its target, and the tests change single
 * fields from there. Texts are compared in full where the wording matters and by fragment where
 * only the chosen branch or number does.
 */
#include <gtest/gtest.h>

#include "views/inspector/master_texts.h"
#include "views/inspector/parts.h"

namespace zuvo::app::insp {
namespace {

using Opt = std::optional<double>;

// Both peaks have the same type, so a swapped pair would still compile: the true peak comes first.
// The level before them stays empty.
Report withMix(Opt truePeak, Opt samplePeak) {
    Report r;
    r.mix_levels = Report::Levels{std::nullopt, truePeak, samplePeak};
    return r;
}

// A true peak settles the answer alone: -0.5 beside a sample peak of 0.4 is not over. The sample
// peak counts only when there is no true peak, and with neither, or without a report, the flag
// stays down.
TEST(MasterTexts, OverZeroFlag) {
    struct Case {
        const char* name;
        std::optional<Report> report;
        bool over;
    } cases[] = {
        {"true peak above 0", withMix(0.3, std::nullopt), true},
        {"sample peak decides without true peak", withMix(std::nullopt, 0.2), true},
        {"true peak decides over the sample peak", withMix(-0.5, 0.4), false},
        {"both below", withMix(-0.5, -1.0), false},
        {"no mix levels", Report{}, false},
        {"no report", std::nullopt, false},
    };
    for (const Case& c : cases) EXPECT_EQ(overZero(c.report), c.over) << c.name;
}

// Sets target_reached to false, since targetNote gives no note for a target that was reached. The
// gain then decides which reason the note names.
Report::Master missed(double after, double gain) {
    Report::Master m;
    m.after.integrated_lufs = after;
    m.applied_gain_db = gain;
    m.target_reached = false;
    return m;
}

// The note blames the gain limit when the applied gain is at 12 dB or within a tenth of it, and
// the peak limiter below that: 11.9 still reads as the boost case, 11.8 as the limiter case.
TEST(MasterTexts, TargetNoteFollowsTheBoostRule) {
    const auto boost = targetNote(missed(-17.34, 12.0), -14, Lang::en);
    ASSERT_TRUE(boost);
    EXPECT_EQ(*boost, QStringLiteral("The -14 LUFS target was not reached: the mix lands at -17.3 LUFS. Reaching -14 "
                                     "LUFS would need more than +12 dB of gain."));
    const auto at = targetNote(missed(-17.34, 11.9), -14, Lang::en);
    EXPECT_TRUE(at->contains(QStringLiteral("+12 dB of gain"))) << "11.9 counts as the boost case";
    const auto limiter = targetNote(missed(-17.34, 11.8), -14, Lang::en);
    EXPECT_TRUE(limiter->contains(QStringLiteral("more than 3 dB of peak limiting"))) << limiter->toStdString();
    Report::Master noAfter = missed(0, 1);
    // Without a measured loudness the note still appears, with a question mark in place of the
    // number.
    noAfter.after.integrated_lufs.reset();
    EXPECT_TRUE(targetNote(noAfter, -16, Lang::en)->contains(QStringLiteral("lands at ? LUFS")));
    // A target of 0 means that no loudness is asked for, so there is nothing to miss even though
    // target_reached is false.
    EXPECT_FALSE(targetNote(missed(-17, 1), 0, Lang::en)) << "no target";
    Report::Master reached = missed(-16, 1);
    reached.target_reached = true;
    EXPECT_FALSE(targetNote(reached, -16, Lang::en));
}

TEST(MasterTexts, ResultMessageAndSummary) {
    MasterSettings on;
    on.on = true;
    MasterSettings off;
    Report noMaster;
    Report withMaster;
    // An empty but present master part is enough to count as a result. That is the only difference
    // from noMaster until the peak is set.
    withMaster.master = Report::Master{};
    withMaster.master->after.true_peak_dbtp = -1.24;
    const QString offText = L(K::noMasterResult, Lang::en);
    struct Case {
        const char* name;
        std::optional<Report> report;
        MasterSettings master;
        bool hasTracks;
        std::optional<QString> message;
    } cases[] = {
        {"on and rendering: recalculating", std::nullopt, on, true, QStringLiteral("Recalculating…")},
        {"on without tracks: nothing to recalculate", std::nullopt, on, false,
         QStringLiteral("No result: the project has no tracks.")},
        {"off and no report", std::nullopt, off, true, offText},
        {"off without tracks", std::nullopt, off, false, offText},
        {"report without a master part", noMaster, on, true, offText},
        {"report with a master part", withMaster, on, true, std::nullopt},
    };
    // No message means that the result itself can be shown. With the master on, a missing report
    // reads as a render under way only if there are tracks to render; with it off, the tracks make
    // no difference.
    for (const Case& c : cases)
        EXPECT_EQ(resultMessage(c.report, c.master, c.hasTracks, Lang::en), c.message) << c.name;
    // The loudness was never set, so it reads as undefined, while -1.24 is rounded to -1.2.
    EXPECT_EQ(resultSummary(withMaster, Lang::en), QStringLiteral("undefined · -1.2 dBTP"));
    EXPECT_EQ(resultSummary(std::nullopt, Lang::en), QStringLiteral("—"));
}

// The gain line and the missed target's note write their numbers in the
// language's format, as every control does.
TEST(MasterTexts, GainLineAndTargetNoteUseTheLanguagesNumbers) {
    // Both values lie halfway between two tenths and round away from zero: 3.25 becomes +3.3 and
    // -17.35 becomes -17.4. Only the decimal sign then differs between the languages.
    Report::Master m;
    m.applied_gain_db = 3.25;
    m.limiter_max_reduction_db = 0.8;
    m.after.integrated_lufs = -17.35;
    m.target_reached = false;
    EXPECT_EQ(gainLine(m, Lang::en), QStringLiteral("Gain applied +3.3 dB · Limiting 0.8 dB"));
    EXPECT_EQ(gainLine(m, Lang::ro), QStringLiteral("Câștig aplicat +3,3 dB · Limitare 0,8 dB"));
    EXPECT_EQ(gainLine(m, Lang::es), QStringLiteral("Ganancia aplicada +3,3 dB · Limitación 0,8 dB"));
    EXPECT_TRUE(targetNote(m, -16, Lang::es).value_or(QString()).contains(QStringLiteral("-17,4 LUFS")));
    EXPECT_TRUE(targetNote(m, -16, Lang::en).value_or(QString()).contains(QStringLiteral("-17.4 LUFS")));
}

// The loudness warning needs a report with a missed target and a target other than 0. The ceiling
// warning needs a sum over zero and the limiter off.
TEST(MasterTexts, ClosedCardWarnings) {
    MasterSettings s;
    s.on = true;
    s.targetLufs = -16;
    Report r;
    r.master = Report::Master{};
    r.master->target_reached = false;
    EXPECT_EQ(loudnessWarning(r, s, Lang::en), QStringLiteral("Target not reached"));
    EXPECT_EQ(loudnessWarning(std::nullopt, s, Lang::en), QString()) << "gone while rendering";
    s.targetLufs = 0;
    EXPECT_EQ(loudnessWarning(r, s, Lang::en), QString());
    s.limiterOn = false;
    EXPECT_EQ(ceilingWarning(s, true, Lang::en), QStringLiteral("The sum exceeds 0 dBFS"));
    EXPECT_EQ(ceilingWarning(s, false, Lang::en), QString());
    s.limiterOn = true;
    EXPECT_EQ(ceilingWarning(s, true, Lang::en), QString());
}

// namedStop wants an exact value, nearestStop takes the closest. 8 is 2 away from both 6 and 10
// and goes to index 1; 9 is nearer to 10 and gives index 2; values below the range give the first
// stop.
TEST(MasterTexts, StopChoice) {
    const Stops stops{{2, K::wFew}, {6, K::wNormal}, {10, K::wMany}};
    EXPECT_EQ(namedStop(stops, 6), 1);
    EXPECT_EQ(nearestStop(stops, 6), 1);
    EXPECT_FALSE(namedStop(stops, 8));
    EXPECT_EQ(nearestStop(stops, 8), 1) << "a tie takes the lower stop";
    EXPECT_EQ(nearestStop(stops, 9), 2);
    EXPECT_EQ(nearestStop(stops, -100), 0);
}

} // namespace
} // namespace zuvo::app::insp
