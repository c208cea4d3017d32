// The render results: what each step of a render leaves and the fields it
// reports, in order.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "model/render_results.h"

using namespace zuvo::app;
using parts::RenderResults;

namespace {

// Checks a RenderResults one step at a time, from a table. For each row the loop makes a new
// object, brings it to a starting state with `before`, and only then listens to `changed`, so the
// recorded fields come from `step` alone. The row passes when those fields match its list and its
// `check` finds the expected state. The two helpers supply mixes whose reports carry just an
// interval, the rest of the report staying at its defaults.
Report reportOf(std::int64_t start, std::int64_t samples) {
    Report r;
    r.interval_start = start;
    r.interval_samples = samples;
    return r;
}

// A whole mix covers samples 0 to 480000, a preview the 960 samples from 96000. Both carry the
// same signature, so rows tell them apart by interval.
void takeMix(RenderResults& r, bool whole) {
    r.takeMix(QStringLiteral("/out/1/p/mix.wav"), reportOf(whole ? 0 : 96000, whole ? 480000 : 960), Peaks{}, {},
              QStringLiteral("sig"), whole);
}

} // namespace

TEST(RenderResults, EachStepLeavesItsStateAndNamesItsFields) {
    using F = RenderResults::Field;
    struct Row {
        const char* name;
        std::function<void(RenderResults&)> before;
        std::function<void(RenderResults&)> step;
        std::vector<F> fields;
        std::function<void(const RenderResults&)> check;
    };
    // For a row that needs no setup: calling an empty std::function would throw.
    const auto none = [](RenderResults&) {};
    const Row rows[] = {
        {"queued after a cancel",
         [](RenderResults& r) { r.cancelled(); },
         [](RenderResults& r) { r.queued(); },
         {F::Stale, F::CancelNote},
         [](const RenderResults& r) {
             EXPECT_TRUE(r.stale());
             EXPECT_FALSE(r.cancelNote());
         }},
        {"started clears the error",
         [](RenderResults& r) { r.fail(ErrorCode::Save); },
         [](RenderResults& r) { r.started(); },
         {F::Rendering, F::Error, F::Progress},
         [](const RenderResults& r) {
             EXPECT_TRUE(r.rendering());
             // Progress is optional: a started render has one, at 0.0, while a cancelled render
             // has none.
             EXPECT_EQ(r.progress(), 0.0);
             EXPECT_FALSE(r.error());
         }},
        {"a whole mix sets the full interval",
         [](RenderResults& r) { r.queued(); },
         [](RenderResults& r) { takeMix(r, true); },
         {F::Report, F::Peaks, F::Stale, F::RenderSig, F::ProcWaves, F::ProcWaveSig},
         [](const RenderResults& r) {
             EXPECT_FALSE(r.stale());
             EXPECT_EQ(r.mixPath(), QStringLiteral("/out/1/p/mix.wav"));
             EXPECT_EQ(r.renderSig(), QStringLiteral("sig"));
             EXPECT_EQ(r.procWaveSig(), QStringLiteral("sig"));
             EXPECT_EQ(r.fullLen(), 480000);
         }},
        {"a preview mix keeps the full interval",
         [](RenderResults& r) { takeMix(r, true); },
         [](RenderResults& r) { takeMix(r, false); },
         {F::Report, F::Peaks, F::Stale, F::RenderSig, F::ProcWaves, F::ProcWaveSig},
         [](const RenderResults& r) {
             // The report follows the preview, starting at 96000, while the full interval still
             // holds the 0 and 480000 of the whole mix taken before it.
             EXPECT_EQ(r.report()->interval_start, 96000);
             EXPECT_EQ(r.fullStart(), 0);
             EXPECT_EQ(r.fullLen(), 480000);
         }},
        {"cancelled",
         [](RenderResults& r) { r.started(); },
         [](RenderResults& r) { r.cancelled(); },
         {F::CancelNote, F::Stale, F::Rendering, F::Progress},
         [](const RenderResults& r) {
             EXPECT_TRUE(r.cancelNote());
             EXPECT_TRUE(r.stale());
             EXPECT_FALSE(r.rendering());
             EXPECT_FALSE(r.progress());
         }},
        {"emptied keeps the mix file and error",
         [](RenderResults& r) {
             takeMix(r, true);
             r.fail(ErrorCode::Play);
             // Makes the results stale again after the mix, so the check shows that emptied()
             // resets the flag. Queueing leaves the error in place, where started() would clear
             // it.
             r.queued();
         },
         [](RenderResults& r) { r.emptied(); },
         {F::Peaks, F::Report, F::Stale},
         [](const RenderResults& r) {
             EXPECT_FALSE(r.report());
             EXPECT_FALSE(r.peaks());
             EXPECT_FALSE(r.stale());
             EXPECT_TRUE(r.mixPath());
             EXPECT_EQ(r.error(), ErrorToken(ErrorCode::Play));
         }},
        {"cleared",
         [](RenderResults& r) {
             takeMix(r, true);
             r.takeOriginal(QStringLiteral("original"));
             r.started();
             // Comes after started(), which clears the error; the other way round there would be
             // none left for clear() to remove.
             r.fail(ErrorCode::Unknown);
         },
         [](RenderResults& r) { r.clear(); },
         {F::Peaks, F::Report, F::RenderSig, F::ProcWaves, F::ProcWaveSig, F::Stale, F::Rendering, F::Progress,
          F::Error},
         [](const RenderResults& r) {
             EXPECT_FALSE(r.report());
             // The expected fields name neither the mix path nor the original's key, so a leftover
             // of either shows up just in these getters.
             EXPECT_FALSE(r.mixPath());
             EXPECT_TRUE(r.renderSig().isEmpty());
             EXPECT_TRUE(r.procWaveSig().isEmpty()) << "the waveforms of a mix no longer there";
             EXPECT_TRUE(r.origKey().isEmpty());
             EXPECT_FALSE(r.rendering());
             EXPECT_FALSE(r.error());
         }},
        {"a progress report",
         none,
         [](RenderResults& r) { r.progressed(0.5); },
         {F::Progress},
         [](const RenderResults& r) { EXPECT_EQ(r.progress(), 0.5); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RenderResults results;
        row.before(results);
        std::vector<F> seen;
        QObject::connect(&results, &RenderResults::changed, [&](F f) { seen.push_back(f); });
        row.step(results);
        // Compares order and repeats too. A field counts as reported even when its value stays the
        // same: the preview row sets "sig" over "sig" and still expects RenderSig.
        EXPECT_EQ(seen, row.fields);
        row.check(results);
    }
}
