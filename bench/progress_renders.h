// The table of engine renders whose percents progress_bench measures.
#pragma once

#include "cpu_load.h"

#include <filesystem>
#include <string>

namespace zuvo::bench {

struct TableOutcome {
    double worst = 0;       // the largest distance of any case, in points
    std::string worst_case; // where it was
    int failed = 0;         // renders that did not finish
    int beyond = 0;         // rows beyond what a row may show (progress_runs.h)
};

// Renders each case of the table whose name holds `only` with `engine`
// (--progress, its own lines timed as they arrive) in `folder`, its sources
// made once in `sources` (those there are taken as they are), and prints its
// seconds, figures and largest distance
// between the percent and the share of the time passed, from the engine's
// start to its "finished" line; each render loaded as `load` says.
TableOutcome run_render_table(const std::filesystem::path& folder, const std::filesystem::path& sources,
                              const std::string& engine, const std::string& only, const HalfwayLoad& load);

} // namespace zuvo::bench
