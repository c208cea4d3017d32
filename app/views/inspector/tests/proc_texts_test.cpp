// The processing section's texts without a window: the six states of a
// module's status line and their order, the folded cards' warnings, the
// value summaries and the detail texts in Romanian and English.
#include "views/inspector/proc_texts.h"

#include <gtest/gtest.h>

#include "views/inspector/parts.h"

using namespace zuvo::app;
using namespace zuvo::app::insp;

namespace {

// Compares the strings, state numbers, tone and symbol returned by the processing section's text
// functions with exact expected values, in English and Romanian. Inputs are built by hand inside
// each test, so the tests share no state and can run in any order. `stage` builds one report entry
// from a name and a parameter map, and the tests pass it on alone, inside a status input or inside
// a whole report. Two sources of numbers meet here: the summaries read the settings in a ProcSpec,
// while the details read the reported stage and may fall back to the card's values.
Report::Stage stage(const QString& name, std::map<QString, JSONScalar> params = {}) {
    return Report::Stage{name, std::move(params)};
}

// Takes the place of the module's own detail function, so the applied state reads "Applied · D"
// whatever the real detail wording is.
QString noDetail(const Report::Stage&) { return QStringLiteral("D"); }

TEST(ProcTexts, StatusStatesInTheirOrder) {
    const auto st = stage("highpass");
    struct Case {
        const char* why;
        StatusInputs in;
        int state;
        QString text;
    };
    // The inputs are, in order: module on, processing on, render failed, report current, and the
    // stage if there is one. The first three rows also satisfy conditions of later states, so they
    // pass only if the earlier condition is tested first. Row 1, for example, has processing off,
    // a failure and a stage, and must still give state 1.
    const Case cases[] = {
        {"module off wins over everything", {false, false, true, true, st}, 1, "Off — not applied"},
        {"processing off wins over a failure", {true, false, true, true, st}, 2, "Bypassed — track processing is off"},
        {"a failed render wins over a stage",
         {true, true, true, true, st},
         3,
         "Not applied — processing could not run"},
        {"the stage in the report", {true, true, false, true, st}, 4, "Applied · D"},
        {"no current report", {true, true, false, false, std::nullopt}, 5, "Recalculating…"},
        {"a report without the stage", {true, true, false, true, std::nullopt}, 6, "Not applied in the last render"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(statusState(c.in), c.state) << c.why;
        EXPECT_EQ(moduleStatus(c.in, noDetail, Lang::en).text, c.text) << c.why;
    }
    const StatusInputs applied{true, true, false, true, st};
    EXPECT_EQ(moduleStatus(applied, noDetail, Lang::ro).text, QStringLiteral("Aplicat · D"));
    EXPECT_EQ(moduleStatus(applied, noDetail, Lang::en).tone, Tone::music);
    // The stage is present here too, so the warning symbol shows that the failure decides the
    // symbol as well as the text.
    EXPECT_EQ(moduleStatus({true, true, true, true, st}, noDetail, Lang::en).symbol,
              QStringLiteral("exclamationmark.triangle.fill"));
    EXPECT_EQ(moduleStatus({true, true, false, false, {}}, noDetail, Lang::ro).text,
              QStringLiteral("Se recalculează…"));
}

TEST(ProcTexts, StageLookup) {
    Report r;
    Report::T other;
    other.id = "x";
    other.chain = Report::Chain{};
    // Track "x" comes first and has a "clean" stage, so a lookup that ignored the track id would
    // wrongly find it for "bare" or "gone".
    other.chain->stages = std::vector<Report::Stage>{stage("clean")};
    Report::T bare;
    bare.id = "bare";
    bare.chain = Report::Chain{}; // a chain without a stage list
    Report::T t;
    t.id = "t";
    t.chain = Report::Chain{};
    t.chain->stages = std::vector<Report::Stage>{stage("highpass", {{"fc_hz", JSONScalar::num(90)}}), stage("clean")};
    r.tracks = {other, bare, t};
    // No report, no stage list, an unknown track and an unlisted stage must all come back empty,
    // so callers can treat them alike.
    EXPECT_FALSE(findStage(std::nullopt, "t", "clean"));
    EXPECT_FALSE(findStage(r, "bare", "clean"));
    EXPECT_FALSE(findStage(r, "gone", "clean"));
    EXPECT_FALSE(findStage(r, "t", "compressor"));
    ASSERT_TRUE(findStage(r, "t", "highpass"));
    EXPECT_EQ(findStage(r, "t", "highpass")->params.at("fc_hz"), JSONScalar::num(90));
}

TEST(ProcTexts, CardWarnings) {
    ProcSpec on;
    on.hpOn = on.noiseOn = true;
    // Failed and missing carry no stage. They differ only in the failure flag, which is enough to
    // change the warning's text.
    const StatusInputs failed{true, true, true, true, std::nullopt};
    const StatusInputs missing{true, true, false, true, std::nullopt};
    const StatusInputs pending{true, true, false, false, std::nullopt};
    const StatusInputs applied{true, true, false, true, stage("highpass")};
    EXPECT_EQ(cardWarning(Module::hp, true, on, failed, Lang::en), "Not applied — processing could not run");
    EXPECT_EQ(cardWarning(Module::hp, true, on, missing, Lang::en), "Not applied in the last render");
    EXPECT_EQ(cardWarning(Module::hp, true, on, pending, Lang::en), "") << "no warning while recalculating";
    EXPECT_EQ(cardWarning(Module::hp, true, on, applied, Lang::en), "");
    // The inputs still claim that the module and processing are on, so the empty text has to come
    // from the switches in the spec. The same holds for the processing-off check below.
    EXPECT_EQ(cardWarning(Module::comp, true, on, failed, Lang::en), "") << "a switched-off module";
    ProcSpec off = on;
    off.on = false;
    EXPECT_EQ(cardWarning(Module::hp, true, off, failed, Lang::en), "") << "processing off";
    // Noise reduction on a track that is not dialogue: the voice-model
    // warning first, whatever the render or the processing switch.
    EXPECT_EQ(cardWarning(Module::noise, false, off, applied, Lang::en), "Voice model: may damage music/effects");
    // With true as the second argument the voice-model warning gives way, and the failed render's
    // text shows instead.
    EXPECT_EQ(cardWarning(Module::noise, true, on, failed, Lang::ro), "Neaplicat — procesarea nu a putut rula");
}

TEST(ProcTexts, SummariesFollowTheLanguage) {
    ProcSpec s;
    s.compThresholdDb = -20;
    s.compRatio = 2.5;
    s.eqGainDb = 2;
    s.eqHz = 2500;
    s.peakCeilingDb = -1;
    s.hpHz = 80;
    EXPECT_EQ(moduleSummary(Module::comp, s, Lang::ro), QStringLiteral("-20 dB · 2,5:1"));
    EXPECT_EQ(moduleSummary(Module::comp, s, Lang::en), QStringLiteral("-20 dB · 2.5:1"));
    // A gain has one decimal and a plus sign when positive. 2500 Hz turns into 2,5 kHz, while 80
    // Hz and 800 Hz stay in hertz.
    EXPECT_EQ(moduleSummary(Module::eq, s, Lang::ro), QStringLiteral("+2,0 dB · 2,5 kHz"));
    EXPECT_EQ(moduleSummary(Module::eq, s, Lang::en), QStringLiteral("+2.0 dB · 2.5 kHz"));
    EXPECT_EQ(moduleSummary(Module::hp, s, Lang::ro), QStringLiteral("80 Hz"));
    EXPECT_EQ(moduleSummary(Module::peak, s, Lang::en), QStringLiteral("-1.0 dBFS"));
    s.eqHz = 800;
    // Rounded to one decimal, -0.04 would print as -0.0. The summary has to drop the sign after
    // rounding, not before.
    s.eqGainDb = -0.04;
    s.peakCeilingDb = 0.4;
    EXPECT_EQ(moduleSummary(Module::eq, s, Lang::en), QStringLiteral("0.0 dB · 800 Hz")) << "no sign, no minus zero";
    EXPECT_EQ(moduleSummary(Module::peak, s, Lang::en), QStringLiteral("+0.4 dBFS"));
    // Gentle and Firm show their word and ignore the 26 dB set below. Custom shows the number, and
    // so does Off, which has no word of its own here.
    const std::pair<CleanMode, const char*> noise[] = {{CleanMode::Gentle, "Blând"},
                                                       {CleanMode::Firm, "Ferm"},
                                                       {CleanMode::Custom, "26 dB"},
                                                       {CleanMode::Off, "26 dB"}};
    s.cleanDb = 26;
    for (const auto& [clean, words] : noise) {
        s.clean = clean;
        EXPECT_EQ(moduleSummary(Module::noise, s, Lang::ro), QString::fromUtf8(words)) << text(clean).toStdString();
    }
}

TEST(ProcTexts, DetailsFromTheReportedStage) {
    const auto num = JSONScalar::num;
    // The limit follows the displayed decimal: 0.04 would round to 0.0 and counts as no reduction,
    // while 0.05 rounds up to 0.1 and is shown.
    EXPECT_EQ(reductionText(stage("c", {{"max_reduction_db", num(0.04)}}), Lang::en), "not needed (0 dB)");
    EXPECT_EQ(reductionText(stage("c", {{"max_reduction_db", num(0.05)}}), Lang::en), "max reduction 0.1 dB");
    EXPECT_EQ(reductionText(stage("c", {{"max_reduction_db", num(0.05)}}), Lang::ro), "reducere maximă 0,1 dB");
    // The value must be a JSON number. The string "3" is not converted but treated as unknown.
    EXPECT_EQ(reductionText(stage("c", {{"max_reduction_db", JSONScalar::str("3")}}), Lang::en),
              "reduction unknown (old cached result)");

    EXPECT_EQ(noiseDetail(stage("clean", {{"atten_lim_db", num(12)}}), Lang::en), "max attenuation allowed 12 dB");
    // A null, a string or a boolean gives the same plain text as a missing limit, without failing.
    for (const JSONScalar& odd : {JSONScalar::null(), JSONScalar::str("12"), JSONScalar::boolean(true)})
        EXPECT_EQ(noiseDetail(stage("clean", {{"atten_lim_db", odd}}), Lang::en), "ran");
    EXPECT_EQ(noiseDetail(stage("clean"), Lang::ro), "rulat");

    // The reported cut-off wins over the card's 120 and is rounded to a whole number, 79.6 to 80.
    EXPECT_EQ(hpDetail(stage("highpass", {{"fc_hz", num(79.6)}}), 120, Lang::en), "cuts below 80 Hz");
    EXPECT_EQ(hpDetail(stage("highpass"), 120, Lang::ro), "taie sub 120 Hz") << "the card's own cut-off";

    EXPECT_EQ(eqDetail(stage("voice_space", {{"gain_db", num(2)}, {"fc_hz", num(2500)}}), 0, 0, Lang::ro),
              "+2,0 dB la 2500 Hz");
    // Gain and frequency fall back separately: the reported -0.04 is used instead of the card's 5,
    // and only the missing frequency comes from the card, as 1000.
    EXPECT_EQ(eqDetail(stage("voice_space", {{"gain_db", num(-0.04)}}), 5, 1000, Lang::en), "0.0 dB at 1000 Hz");
    EXPECT_EQ(eqDetail(stage("voice_space", {{"gain_db", num(0.06)}}), 0, 1000, Lang::en), "+0.1 dB at 1000 Hz");
    EXPECT_EQ(eqDetail(stage("voice_space"), -3, 800, Lang::en), "-3.0 dB at 800 Hz");
}

TEST(ProcTexts, CustomStrengthStep) {
    // Pairs of requested and shown strength. 63 lies halfway between 26 and 100 and takes the
    // lower step, while 63.5 is nearer to 100. Values outside the list end at its first or last
    // step, so 0 gives 4 and 200 gives 100.
    const std::pair<double, double> cases[] = {
        {10, 8}, // halfway between 8 and 12: the lower
        {14, 12}, {63, 26}, {63.5, 100}, {4, 4}, {0, 4}, {100, 100}, {200, 100},
    };
    for (const auto& [db, shown] : cases) EXPECT_EQ(kCleanSteps[cleanStepIndex(db)], shown) << db;
}

} // namespace
