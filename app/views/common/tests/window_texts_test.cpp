/*
 * Checks the pure functions behind the window's wording: levels, times, role names, warnings and
 * the selected track. Each takes its data and, where it matters, the language as arguments, so no
 * window or model is needed. Tables pair an input with its expected text, with the edges of
 * rounding and of 0 dB as the main cases.
 */
#include "views/common/window_texts.h"

#include <gtest/gtest.h>

using namespace zuvo::app;

TEST(WindowTexts, FmtWritesOneDecimalInTheLanguagesFormatOrUndefined) {
    EXPECT_EQ(fmt(-23.0, "LUFS", Lang::en), "-23.0 LUFS");
    EXPECT_EQ(fmt(-1.24, "dBTP", Lang::ro), "-1,2 dBTP");
    EXPECT_EQ(fmt(0.05, "dB", Lang::es), "0,1 dB");
    // -0.04 rounds to zero, and the minus sign has to go with it.
    EXPECT_EQ(fmt(-0.04, "dB", Lang::ro), "0,0 dB") << "no negative zero";
    EXPECT_EQ(fmt(std::nullopt, "LUFS", Lang::en), L(K::undefinedTxt, Lang::en));
}

TEST(WindowTexts, TimeStringTable) {
    struct Case {
        const char* why;
        std::int64_t samples;
        const char* text;
    };
    // There are 48 samples to a millisecond. 2,879,981 / 48 is 59,999.6 ms, which rounds to 60,000
    // and must carry into the minutes instead of showing 00:60.000. 25 samples are 0.52 ms and
    // round to 1; one sample is 0.02 ms and rounds to 0. Minutes run past 59 because there is no
    // hour field.
    const Case cases[] = {
        {"zero", 0, "00:00.000"},
        {"90.5 s", 4'344'000, "01:30.500"},
        {"an hour does not wrap", 172'800'000, "60:00.000"},
        {"59.9996 s rounds up to the minute", 2'879'981, "01:00.000"},
        {"one sample rounds to 0 ms", 1, "00:00.000"},
        {"over half a millisecond rounds up", 25, "00:00.001"},
        {"59.999 s", 2'879'952, "00:59.999"},
        {"negative keeps one sign", -48'000, "-00:01.000"},
    };
    for (const Case& c : cases) EXPECT_EQ(timeString(c.samples), QString::fromUtf8(c.text)) << c.why;
}

TEST(WindowTexts, RoleNamesAreExact) {
    EXPECT_EQ(roleName(Role::Dialogue, Lang::en), L(K::dialogue, Lang::en));
    EXPECT_EQ(roleName(Role::Music, Lang::en), L(K::music, Lang::en));
    EXPECT_EQ(roleName(Role::Sfx, Lang::en), L(K::sfx, Lang::en));
    EXPECT_EQ(roleName(Role::Unassigned, Lang::en), L(K::unassigned, Lang::en));
    // The capitalised word does not read as the dialogue role; a text that is not recognised is
    // named as unassigned.
    EXPECT_EQ(roleName(OrText<Role>::read("Dialogue"), Lang::en), L(K::unassigned, Lang::en));
    EXPECT_EQ(roleName(OrText<Role>::read(""), Lang::en), L(K::unassigned, Lang::en));
}

TEST(WindowTexts, VisibleWarningsTable) {
    const QString target = "Loudness target not reached (see Master)";
    const QString ceiling = "Over 0 dBFS — peak ceiling is off";
    const QString clip = "Over 0 dBFS — clipped by a 16/24-bit export and in Resolve";

    // This report triggers both master warnings: the target was missed and the true peak of 0.4 is
    // over 0. The variants below each take away one condition.
    Report withMaster;
    withMaster.warnings = {"engine one", "engine two"};
    withMaster.master = Report::Master{};
    withMaster.master->target_reached = false;
    withMaster.master->after.true_peak_dbtp = 0.4;
    MasterSettings on;
    on.on = true;
    on.targetLufs = -16;
    on.limiterOn = false;

    struct Case {
        const char* why;
        Report report;
        MasterSettings master;
        QStringList expected;
    };
    Report mixOnly;
    mixOnly.mix_levels = Report::Levels{};
    // The true peak is below 0 and the sample peak just over it, so the clip warning can come only
    // from the sample peak. mixQuiet moves that to exactly 0, which is not over.
    mixOnly.mix_levels->true_peak_dbtp = -0.2;
    mixOnly.mix_levels->sample_peak_dbfs = 0.1;
    Report mixQuiet = mixOnly;
    mixQuiet.mix_levels->sample_peak_dbfs = 0.0;

    MasterSettings noTarget = on;
    // A target of 0 stands for no target, so target_reached is ignored even though it is false.
    noTarget.targetLufs = 0;
    MasterSettings limiter = on;
    limiter.limiterOn = true;
    MasterSettings off = on;
    off.on = false;
    // Holds master and mix levels together, to show that with the master off its results are
    // passed over although the report still has them.
    Report masterAndClip = withMaster;
    masterAndClip.mix_levels = mixOnly.mix_levels;

    const Case cases[] = {
        {"engine's first, then target and ceiling", withMaster, on, {"engine one", "engine two", target, ceiling}},
        {"no target: no target warning", withMaster, noTarget, {"engine one", "engine two", ceiling}},
        {"limiter on: no ceiling warning", withMaster, limiter, {"engine one", "engine two", target}},
        {"master off: the mix levels decide", masterAndClip, off, {"engine one", "engine two", clip}},
        {"mix over 0 by its sample peak", mixOnly, off, {clip}},
        {"mix at 0 gives nothing", mixQuiet, off, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(visibleWarnings(c.report, c.master, Lang::en), c.expected) << c.why;

    Report exact = withMaster;
    exact.master->after.true_peak_dbtp = 0.0;
    exact.master->target_reached = true;
    EXPECT_EQ(visibleWarnings(exact, on, Lang::en), (QStringList{"engine one", "engine two"}))
        << "a true peak of exactly 0 is not over";
    // Index 2 is the first warning after the engine's two, which keep their place at the front.
    EXPECT_EQ(visibleWarnings(withMaster, on, Lang::ro).at(2), "Ținta de sonoritate nu a fost atinsă (vezi Master)");
}

TEST(WindowTexts, SelectedFallsBackToTheFirstTrack) {
    Track a;
    a.id = "A";
    Track b;
    b.id = "B";
    const std::vector<Track> tracks{a, b};
    EXPECT_EQ(selectedTrack(tracks, QString("B"))->id, "B");
    // An id that matches no track, such as one just removed, falls back to the first like no id at
    // all. Only an empty list gives no track.
    EXPECT_EQ(selectedTrack(tracks, QString("gone"))->id, "A");
    EXPECT_EQ(selectedTrack(tracks, std::nullopt)->id, "A");
    EXPECT_FALSE(selectedTrack({}, QString("B")));
}
