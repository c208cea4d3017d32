// The processing summary lines, role bookkeeping, the over-0 warning and the
// returned-tracks note.

#include <gtest/gtest.h>

#include "model/records/summary.h"

using namespace zuvo::app;
using State = ProcLine::State;

namespace {

// Only the label decides the grouping in the role tests, so it stays absent unless a test passes
// one. The path is just a name built from the id; no file is created for it.
Track track(const QString& id, Role role, bool mute = false, bool solo = false,
            std::optional<QString> label = std::nullopt) {
    Track t;
    t.id = id;
    t.url = QUrl::fromLocalFile("/tmp/" + id + ".wav");
    t.role = role;
    t.mute = mute;
    t.solo = solo;
    t.label = label;
    return t;
}

// Everything is switched on, so a test turns off just what it is about. The target of -16 and the
// ceiling of -1 appear literally in the expected texts below, and changing them here means
// changing those too.
MasterSettings masterOn() {
    MasterSettings m;
    m.on = true;
    m.duck = true;
    m.balance = true;
    m.targetLufs = -16;
    m.ceilingDbtp = -1;
    m.limiterOn = true;
    return m;
}

// One audible track for each role that ducking and balance ask for. With this cast no line can end
// in "missing roles", so the report or the settings decide the text.
std::vector<Track> fullCast() { return {track("d", Role::Dialogue), track("m", Role::Music), track("x", Role::Sfx)}; }

// The parameters come sample peak first, but the aggregate takes the true peak before the sample
// peak; swapping them would go unnoticed by the compiler, as both have the same type. The first
// level is left empty.
Report reportWithPeaks(std::optional<double> sample, std::optional<double> truePeak) {
    Report r;
    r.mix_levels = Report::Levels{std::nullopt, truePeak, sample};
    return r;
}

} // namespace

TEST(Summary, MasterOffGivesOneLine) {
    MasterSettings m;
    m.on = false;
    const auto lines = processingLines(fullCast(), m, std::nullopt, Lang::en);
    // An assertion that ends the test, since reading lines[0] of an empty list would be undefined.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], (ProcLine{K::procMasterOff, State::Off, "off"}));
}

TEST(Summary, BeforeAnyRenderEveryPossibleFunctionIsReady) {
    const auto lines = processingLines(fullCast(), masterOn(), std::nullopt, Lang::en);
    ASSERT_EQ(lines.size(), 4u);
    const QString ready = "applicable; applied if speech is detected in the dialogue";
    EXPECT_EQ(lines[0], (ProcLine{K::procDucking, State::Ready, ready}));
    EXPECT_EQ(lines[1], (ProcLine{K::procBalance, State::Ready, ready}));
    EXPECT_EQ(lines[2], (ProcLine{K::procNorm, State::Ready, "applicable (does not depend on roles)"}));
    EXPECT_EQ(lines[3], (ProcLine{K::procCeiling, State::Ready, "applicable (does not depend on roles)"}));
}

TEST(Summary, MissingRolesCountOnlyAudibleTracks) {
    struct Case {
        const char* name;
        std::vector<Track> tracks;
        QString ducking;
        QString balance;
    };
    // Ducking needs both Dialogue and Music, while balance needs Dialogue and either Music or
    // Effects. That is why the last case, with effects alone beside the dialogue, refuses ducking
    // but leaves balance applicable. In the solo case the dialogue is not muted itself; the solo
    // on the music is enough to make it inaudible and so missing.
    const std::vector<Case> cases = {
        {"dialogue muted",
         {track("d", Role::Dialogue, true), track("m", Role::Music)},
         "NOT APPLIED — missing roles: Dialogue",
         "NOT APPLIED — missing roles: Dialogue"},
        {"soloed music hides dialogue",
         {track("d", Role::Dialogue), track("m", Role::Music, false, true)},
         "NOT APPLIED — missing roles: Dialogue",
         "NOT APPLIED — missing roles: Dialogue"},
        {"no roles at all",
         {track("u", Role::Unassigned)},
         "NOT APPLIED — missing roles: Dialogue, Music",
         "NOT APPLIED — missing roles: Dialogue, Music / Effects"},
        {"effects without music",
         {track("d", Role::Dialogue), track("x", Role::Sfx)},
         "NOT APPLIED — missing roles: Music",
         "applicable; applied if speech is detected in the dialogue"},
    };
    for (const Case& c : cases) {
        const auto lines = processingLines(c.tracks, masterOn(), std::nullopt, Lang::en);
        EXPECT_EQ(lines[0].detail, c.ducking) << c.name;
        EXPECT_EQ(lines[1].detail, c.balance) << c.name;
    }
}

// Each case fills in only the report fields it is about and compares a single line, picked by its
// index. The other fields keep the defaults of a fresh Report::Master.
TEST(Summary, ReportValuesBecomeTheAppliedTexts) {
    struct Case {
        const char* name;
        std::function<void(Report::Master&)> set;
        int line;
        ProcLine expected;
    };
    const std::vector<Case> cases = {
        {"no ducking segments",
         [](Report::Master& m) { m.ducking_segments = 0; },
         0,
         {K::procDucking, State::NotApplied, "NOT APPLIED — no speech detected in the dialogue tracks"}},
        {"ducking applied",
         [](Report::Master& m) {
             m.ducking_segments = 7;
             // Gains are shown with one decimal, so -8.96 becomes -9.0.
             m.ducking_min_gain_db = -8.96;
         },
         0,
         {K::procDucking, State::Applied, "applied: 7 segments, maximum attenuation -9.0 dB"}},
        {"music gain only",
         [](Report::Master& m) { m.balance_music_gain_db = -3.04; },
         1,
         {K::procBalance, State::Applied, "applied: Music -3.0 dB"}},
        {"both balance gains",
         [](Report::Master& m) {
             // 1.25 is exact in binary and lies halfway between 1.2 and 1.3. The expected +1.3
             // therefore fixes rounding away from zero; rounding half to even would give +1.2. A
             // positive gain also carries its sign.
             m.balance_music_gain_db = 1.25;
             m.balance_sfx_gain_db = -0.5;
         },
         1,
         {K::procBalance, State::Applied, "applied: Music +1.3 dB, Effects -0.5 dB"}},
        {"no balance gain",
         [](Report::Master&) {},
         1,
         {K::procBalance, State::NotApplied, "NOT APPLIED — loudness undefined (silence or under 400 ms)"}},
        {"target reached",
         [](Report::Master& m) {
             m.target_reached = true;
             m.applied_gain_db = 4.2;
             m.after.integrated_lufs = -16.04;
         },
         2,
         {K::procNorm, State::Applied, "applied: gain +4.2 dB toward -16 LUFS (result -16.0 LUFS)"}},
        {"target missed",
         [](Report::Master& m) {
             // target_reached is left at its default here. A gain of 12 dB still ends at -19.5,
             // which is 3.5 below the target of -16, and the text gives all three numbers.
             m.applied_gain_db = 12;
             m.after.integrated_lufs = -19.5;
         },
         2,
         {K::procNorm, State::NotApplied, "not reached: gain +12.0 dB, target -16 LUFS, result -19.5 LUFS"}},
        {"reduction below a twentieth",
         [](Report::Master& m) {
             // This case and the next enclose the limit of 0.05 dB. 0.049 would print as 0.0 and
             // counts as no limiting, while 0.05 prints as 0.1 and is reported as a reduction. The
             // text thus never speaks of a reduction of 0.0 dB.
             m.limiter_max_reduction_db = 0.049;
             m.after.true_peak_dbtp = -1.2;
         },
         3,
         {K::procCeiling, State::Applied, "ceiling -1 dBTP: no limiting was needed (peak -1.2 dBTP)"}},
        {"reduction of a twentieth",
         [](Report::Master& m) {
             m.limiter_max_reduction_db = 0.05;
             m.after.true_peak_dbtp = -1.0;
         },
         3,
         {K::procCeiling, State::Applied, "ceiling -1 dBTP: max reduction 0.1 dB (peak -1.0 dBTP)"}},
    };
    for (const Case& c : cases) {
        Report::Master m;
        c.set(m);
        EXPECT_EQ(processingLines(fullCast(), masterOn(), m, Lang::en)[c.line], c.expected) << c.name;
    }
    // In the language's number format, as the window's controls.
    Report::Master m;
    m.limiter_max_reduction_db = 0.05;
    m.after.true_peak_dbtp = -1.0;
    EXPECT_EQ(processingLines(fullCast(), masterOn(), m, Lang::ro)[3].detail,
              QStringLiteral("plafon -1 dBTP: reducere maximă 0,1 dB (vârf -1,0 dBTP)"));
    // Only the music gain is set, so the text has no part for the effects.
    m.balance_music_gain_db = 1.25;
    EXPECT_EQ(processingLines(fullCast(), masterOn(), m, Lang::es)[1].detail,
              QStringLiteral("aplicado: Música +1,3 dB"));
}

TEST(Summary, OneDuckingSegmentIsSingularInEveryLanguage) {
    Report::Master m;
    m.ducking_min_gain_db = -6;
    struct Case {
        long long segments;
        Lang lang;
        const char* starts;
    };
    // The comma and space at the end of each expected start matter: without them "1 segment" would
    // also match "1 segments".
    const Case cases[] = {
        {1, Lang::en, "applied: 1 segment, "},   {1, Lang::ro, "aplicat: 1 segment, "},
        {1, Lang::es, "aplicado: 1 segmento, "}, {2, Lang::en, "applied: 2 segments, "},
        {2, Lang::ro, "aplicat: 2 segmente, "},  {2, Lang::es, "aplicado: 2 segmentos, "},
    };
    for (const Case& c : cases) {
        // Only the count changes between the cases; the attenuation stays at -6 and lies beyond
        // the compared start of the text.
        m.ducking_segments = c.segments;
        const QString detail = processingLines(fullCast(), masterOn(), m, c.lang)[0].detail;
        EXPECT_TRUE(detail.startsWith(QString::fromUtf8(c.starts))) << detail.toStdString();
    }
}

TEST(Summary, CeilingOffSaysWhetherAPeakWasMeasured) {
    MasterSettings s = masterOn();
    s.limiterOn = false;
    // The report is there but holds no true peak, so the line stops after saying that peaks are
    // not limited. With 0.34 measured, the next check expects the peak to be added as 0.3.
    EXPECT_EQ(processingLines(fullCast(), s, Report::Master{}, Lang::en)[3],
              (ProcLine{K::procCeiling, State::Off, "off — peaks are not limited"}));
    Report::Master m;
    m.after.true_peak_dbtp = 0.34;
    EXPECT_EQ(processingLines(fullCast(), s, m, Lang::en)[3].detail,
              "off — peaks are not limited; measured peak 0.3 dBTP");
    // A target of 0 switches normalization off. The three functions must show Off even though
    // every role is present and a report exists, so the settings win over both.
    s.targetLufs = 0;
    s.duck = false;
    s.balance = false;
    const auto lines = processingLines(fullCast(), s, m, Lang::en);
    EXPECT_EQ(lines[0].state, State::Off);
    EXPECT_EQ(lines[1].state, State::Off);
    EXPECT_EQ(lines[2], (ProcLine{K::procNorm, State::Off, "off — no normalization"}));
}

TEST(Summary, OverZeroWarning) {
    const MasterSettings s = masterOn();
    // Three inputs give no warning: no report, a report without mix levels, and peaks of exactly
    // 0.0. The sum has to pass 0, not just reach it.
    EXPECT_FALSE(overZeroWarning(std::nullopt, s, Lang::en));
    EXPECT_FALSE(overZeroWarning(Report{}, s, Lang::en));
    EXPECT_FALSE(overZeroWarning(reportWithPeaks(0.0, 0.0), s, Lang::en));

    const auto en = overZeroWarning(reportWithPeaks(std::nullopt, 0.3), s, Lang::en);
    ASSERT_TRUE(en);
    EXPECT_EQ(*en, "The sum exceeds 0 dBFS (peak 0.3) because the ceiling is above 0 dBTP or the "
                   "peak lies between samples. A 16/24-bit export or render (including in Resolve) "
                   "clips the peaks; the returned files and ZUVO's WAV export are 32-bit float and "
                   "keep the overshoot. ZUVO does not limit or normalize behind your back.");
    EXPECT_TRUE(overZeroWarning(reportWithPeaks(std::nullopt, 0.3), s, Lang::ro)
                    ->startsWith("Suma depășește 0 dBFS (vârf 0,3) deoarece plafonul e peste"));
    EXPECT_TRUE(overZeroWarning(reportWithPeaks(std::nullopt, 0.3), s, Lang::es)->contains("(pico 0,3)"));

    MasterSettings off;
    off.on = false;
    // The sample peak alone is enough when no true peak was measured. 0.04 prints as 0.0 and still
    // warns, so the comparison uses the measured value and not the rounded one.
    EXPECT_TRUE(overZeroWarning(reportWithPeaks(0.04, std::nullopt), off, Lang::en)
                    ->startsWith("The sum exceeds 0 dBFS (peak 0.0) because the Master is off."));
    MasterSettings noLimiter = s;
    noLimiter.limiterOn = false;
    // Of a sample peak of 1.0 and a true peak of 1.5, the warning quotes 1.5.
    EXPECT_TRUE(overZeroWarning(reportWithPeaks(1.0, 1.5), noLimiter, Lang::en)
                    ->contains("(peak 1.5) because the peak ceiling is off."));
}

TEST(Summary, RoleGroupsByLeadingLetters) {
    // Spaces around a label and its letter case do not matter: " dlg 1", "DLG2" and "Dlg_3" all
    // give DLG. "1A" starts with a digit, has no leading letters and stands as a whole. Track d
    // has no label and joins no group.
    std::vector<Track> tracks = {
        track("a", Role::Dialogue, false, false, " dlg 1"), track("b", Role::Dialogue, false, false, "DLG2"),
        track("c", Role::Music, false, false, "1A"),        track("d", Role::Dialogue),
        track("e", Role::Dialogue, false, false, "Dlg_3"),  track("f", Role::Music, false, false, "Muz"),
        track("g", Role::Sfx, false, false, "muz 2"),
    };
    const auto groups = roleGroups(tracks);
    ASSERT_EQ(groups.size(), 3u);
    // Groups come in the order their first track appears, not sorted: 1A would precede DLG
    // otherwise. Track e joins DLG although other tracks lie between.
    EXPECT_EQ(groups[0], (RoleGroup{"DLG", {"a", "b", "e"}, Role::Dialogue, 3}));
    EXPECT_EQ(groups[1], (RoleGroup{"1A", {"c"}, Role::Music, 1}));
    // The members f and g have different roles, so the group has no common role.
    EXPECT_EQ(groups[2], (RoleGroup{"MUZ", {"f", "g"}, std::nullopt, 2}));
}

TEST(Summary, ReturnedTracksNote) {
    // With the Master off the ceiling flag, the last argument, does not show in the opening; with
    // it on, that flag decides whether the ceiling is listed as processing or as switched off.
    EXPECT_TRUE(returnedTracksNote(Lang::en, false, true).startsWith("The Master is OFF:"));
    EXPECT_TRUE(returnedTracksNote(Lang::en, true, true)
                    .startsWith("The returned tracks include the shared Master processing (ducking, "
                                "balance, normalization, peak ceiling). Their sum"));
    EXPECT_TRUE(
        returnedTracksNote(Lang::ro, true, false).contains("normalizare; plafonul vârfurilor e OPRIT). Suma lor"));
}
