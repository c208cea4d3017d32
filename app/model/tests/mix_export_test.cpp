// The export's state: what each step of an export leaves and the fields it
// reports, in order.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "model/bridge/engine_job.h"
#include "model/mix_export.h"

using namespace zuvo::app;
using parts::MixExport;

// Runs a table of cases, each on a new MixExport, so no row depends on another. `before` brings
// the object to its starting point, `step` makes the one call being tested, and `check` reads the
// state left behind.
TEST(MixExport, EachStepLeavesItsStateAndNamesItsFields) {
    using F = MixExport::Field;
    // The lambdas below capture this by reference, so it has to outlive the loop that runs them.
    const auto job = std::make_shared<EngineJob>();
    struct Row {
        const char* name;
        std::function<void(MixExport&)> before;
        std::function<void(MixExport&)> step;
        std::vector<F> fields;
        std::function<void(const MixExport&)> check;
    };
    const Row rows[] = {
        {"started",
         [](MixExport&) {},
         [](MixExport& e) { e.started(); },
         {F::Exporting},
         [](const MixExport& e) {
             EXPECT_TRUE(e.exporting());
             EXPECT_FALSE(e.progress());
             EXPECT_FALSE(e.job());
         }},
        {"the stems render starts at 0 with its job",
         [](MixExport& e) { e.started(); },
         [&](MixExport& e) { e.stemsStarted(job); },
         {F::Progress},
         [&](const MixExport& e) {
             EXPECT_EQ(e.progress(), 0.0);
             EXPECT_EQ(e.job(), job);
         }},
        {"a progress report",
         [&](MixExport& e) {
             e.started();
             e.stemsStarted(job);
         },
         [](MixExport& e) { e.progressed(0.25); },
         {F::Progress},
         [](const MixExport& e) { EXPECT_EQ(e.progress(), 0.25); }},
        {"the stems render ends: no job, no progress, still exporting",
         [&](MixExport& e) {
             e.started();
             e.stemsStarted(job);
             e.progressed(0.75);
         },
         [](MixExport& e) { e.stemsEnded(); },
         {F::Progress},
         [](const MixExport& e) {
             // Ending the stems clears only progress and job; it is ended(), in the last row, that
             // turns exporting off.
             EXPECT_TRUE(e.exporting());
             EXPECT_FALSE(e.progress());
             EXPECT_FALSE(e.job());
         }},
        {"ended",
         [](MixExport& e) { e.started(); },
         [](MixExport& e) { e.ended(); },
         {F::Exporting},
         [](const MixExport& e) { EXPECT_FALSE(e.exporting()); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MixExport state;
        row.before(state);
        std::vector<F> seen;
        // Connected after `before`, so the signals of the preparing calls are not recorded. With
        // no receiver object the lambda runs directly inside the emit, and `seen` is complete when
        // `step` returns.
        QObject::connect(&state, &MixExport::changed, [&](F f) { seen.push_back(f); });
        row.step(state);
        // Compares the whole sequence, so a missing, extra or repeated signal fails: stemsEnded()
        // drops both progress and job, yet must give exactly {Progress}.
        EXPECT_EQ(seen, row.fields);
        row.check(state);
    }
}
