// The render sub-command: reads the request and renders it with progress and
// cancellation; once the render's work is done it sweeps the cache and
// writes the mix, the stems, the peak table, the waveform files and the
// report, in that order, before the render is finished, and prints the
// report. With progress, the percents count by the kernels' times kept in
// the cache folder or the one --kernels-dir names (kept_kernels.h), timed
// after the render where none are.

#include "cli/cli.h"
#include "core/cancel.h"
#include "core/chain_cache.h"
#include "core/clip_buffer.h"
#include "core/contract.h"
#include "core/json_writer.h"
#include "core/kept_kernels.h"
#include "core/parallel.h"
#include "core/progress.h"
#include "core/render_limits.h"
#include "core/render_plan.h"
#include "core/render_space.h"
#include "core/timeline.h"
#include "core/work_calibration.h"
#include "core/workers.h"

#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

namespace zuvo {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trimmed(std::string_view line) {
    while (!line.empty() && is_space(line.front()))
        line.remove_prefix(1);
    while (!line.empty() && is_space(line.back()))
        line.remove_suffix(1);
    return line;
}

// The job's lines on standard error and its cancel: once the job is
// cancelled before its outputs have begun to replace their files, it ends
// cancelled and writes no further line but the error. Shared with the
// watcher, which may outlive the render.
class JobLines {
public:
    JobLines(bool progress, const CancelToken& cancel) : progress_(progress), cancel_(cancel), gate_(cancel) {}

    const OutputGate& gate() const { return gate_; }

    // Set at once; returns once a line that was being written is out, so
    // that no line begins after it.
    void cancel() {
        cancel_.cancel();
        std::lock_guard guard(lock_);
    }
    void tell(const Progress& event) {
        if (progress_)
            write(progress_line(event));
    }
    void write(std::string line) {
        line += '\n';
        std::lock_guard guard(lock_);
        if (!gate_.cancelled())
            std::fwrite(line.data(), 1, line.size(), stderr);
    }

private:
    std::mutex lock_;
    const bool progress_;
    CancelToken cancel_;
    OutputGate gate_;
};

// One line of standard input: false when the watch ends here.
bool take_line(std::string_view line, JobLines& job) {
    if (utf8_lossy(line) != line)
        return false;
    if (trimmed(line) == "cancel") {
        job.cancel();
        return false;
    }
    return true;
}

// Reads standard input line by line and cancels the job on the line
// "cancel". End of input, a read failure or a line that is not UTF-8 ends
// the watch without cancelling. Reads the descriptor directly so that no
// stdio lock is held while the process exits.
void watch_stdin(std::shared_ptr<JobLines> job) {
    std::string pending;
    char buffer[4096];
    for (;;) {
        ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return;
        if (got == 0) {
            if (!pending.empty())
                take_line(pending, *job); // the last line may lack its line feed
            return;
        }
        pending.append(buffer, static_cast<std::size_t>(got));
        std::size_t end;
        while ((end = pending.find('\n')) != std::string::npos) {
            if (!take_line(std::string_view(pending.data(), end), *job))
                return;
            pending.erase(0, end + 1);
        }
    }
}

void start_watcher(const std::shared_ptr<JobLines>& job) {
    try {
        std::thread(watch_stdin, job).detach();
    } catch (const std::system_error& e) {
        std::fprintf(stderr, "zuvo-cli: firul de citire a intrării standard nu poate porni: %s\n", e.what());
        std::_Exit(70);
    }
}

// A test's seam (ZUVO_HOLD_AT=<stage>, with --cancel-on-stdin): the job is
// held at the first look at its cancel in that stage, which writes "held
// <stage>" on standard output; from then on every look on any thread waits
// until the job is cancelled.
void hold_at(CancelToken& cancel, std::string stage) {
    const CancelToken root = cancel;
    auto held = std::make_shared<std::atomic<bool>>(false);
    cancel.set_probe([root, stage = std::move(stage), held](std::string_view at) {
        if (!held->load() && at == stage && !held->exchange(true)) {
            const std::string line = "held " + stage + "\n";
            std::fwrite(line.data(), 1, line.size(), stdout);
            std::fflush(stdout);
        }
        if (held->load())
            root.wait();
    });
}

// Sweeps the clean-up cache when the render has a folder and a limit, and
// prints the sweep's line.
void sweep_cache(const Args& args, const RenderRequest& request, std::chrono::system_clock::time_point started,
                 JobLines& lines) {
    const auto limit_mb = arg(args, "--cache-max-mb");
    const auto count = limit_mb ? parse_count(*limit_mb) : std::nullopt;
    if (!count || !request.cache_dir)
        return;
    constexpr std::uint64_t kMiB = 1048576;
    const std::uint64_t limit = *count > UINT64_MAX / kMiB ? UINT64_MAX : *count * kMiB;
    const chain::SweepReport r = chain::sweep_cache(*request.cache_dir, limit, started);
    JsonValue line = JsonValue::object();
    line.set("cache_sweep", JsonObject{{"bytes_after", r.bytes_after},
                                       {"bytes_before", r.bytes_before},
                                       {"entries_before", r.entries_before},
                                       {"removed", r.removed}});
    lines.write(to_json_compact(line));
}

} // namespace

Status cmd_render(const Args& args) {
    const auto spec = required_arg(args, "--spec");
    ZUVO_TRY(spec);
    const auto out = required_arg(args, "--out");
    ZUVO_TRY(out);
    auto request = read_request_file(*spec);
    ZUVO_TRY(request);
    if (auto cache_dir = arg(args, "--cache-dir"))
        request->cache_dir = *cache_dir;
    const std::vector<OutputGroup> outputs = render_output_groups(args, *request);
    ZUVO_TRY(refuse_colliding_outputs(*spec, outputs));
    ZUVO_TRY(refuse_overwriting_sources(*request, output_paths(outputs)));
    ZUVO_TRY(check_render_outputs(args, *request));

    // Finished tracks wait in the output's folder, not in memory. The
    // variables choose the thread count (of the chains and of the passes
    // over the mix) and memory instead of files, for tests and measurements;
    // the outcome is the same.
    RenderOptions options;
    if (const char* workers = std::getenv("ZUVO_RENDER_WORKERS")) {
        options.workers = static_cast<std::size_t>(parse_count(workers).value_or(0));
        set_parallel_threads(options.workers);
    }
    if (const char* files = std::getenv("ZUVO_RENDER_SPILL"); !files || std::string_view(files) != "0") {
        options.spill_dir = std::filesystem::path(*out).parent_path();
        if (options.spill_dir->empty())
            options.spill_dir = ".";
    }
    const auto path_arg = [&](std::string_view name) -> std::optional<std::filesystem::path> {
        if (auto value = arg(args, name))
            return std::filesystem::path(*value);
        return std::nullopt;
    };
    const RenderPlan plan = RenderPlan::make(*request);
    ZUVO_TRY(check_render_limits(plan, options.spill_dir.has_value(), *out, physical_memory_bytes()));
    ZUVO_TRY(check_render_space(plan, RenderPlaces{*out, path_arg("--stems"), path_arg("--peaks"),
                                                   path_arg("--wave-dir"), path_arg("--report"), options.spill_dir,
                                                   bins_arg(args), options.workers}));
    const auto started = chain::cache_clock_now();
    const bool progress = has_flag(args, "--progress");
    options.outputs.kinds = render_output_kinds(args);
    // The percents count by this processor's costs where the kernels'
    // folder (--kernels-dir, else the cache folder) keeps its kernels'
    // times; else by the weights as measured, and the kernels are timed
    // once the render is done, for the next.
    const std::size_t threads = parallel_threads();
    std::optional<std::string> kernels_dir = arg(args, "--kernels-dir");
    if (!kernels_dir)
        kernels_dir = request->cache_dir;
    std::optional<KernelTimes> kept;
    if (progress) {
        if (kernels_dir)
            kept = kept_kernel_times(*kernels_dir, threads);
        if (kept)
            options.costs = costs_for(*kept);
        // The original's render writes its mix, report and peak table.
        if (has_flag(args, "--plan-original")) {
            const RenderPlan original = RenderPlan::make(original_request(*request));
            options.original_seconds =
                planned_seconds(original, options.workers > 0 ? options.workers : usable_cores(),
                                options.spill_dir.has_value(), {.peaks = true, .report = true}, options.costs);
        }
    }

    CancelToken cancel;
    const bool watched = has_flag(args, "--cancel-on-stdin");
    // A stage is a short name: anything longer names none.
    if (const char* stage = std::getenv("ZUVO_HOLD_AT"); stage && watched && strnlen(stage, 65) <= 64)
        hold_at(cancel, stage);
    const auto lines = std::make_shared<JobLines>(progress, cancel);
    if (watched)
        start_watcher(lines);

    // The outputs are the render's last work: "finished" comes once they are
    // written, and a cancel is seen until the first of them replaces its file.
    std::string report;
    options.outputs.write = [&](const RenderOutput& output, const WorkFn& work) -> Status {
        ZUVO_TRY(lines->gate().check("outputs"));
        sweep_cache(args, *request, started, *lines);
        auto written = write_render_outputs(args, *out, output, work, lines->gate());
        ZUVO_TRY(written);
        report = std::move(*written);
        return {};
    };
    auto output = render(
        plan, cancel, [&lines](const Progress& event) { lines->tell(event); }, options);
    if (!output)
        return std::move(output).error();
    std::fwrite(report.data(), 1, report.size(), stdout);
    std::fputc('\n', stdout);
    if (progress && kernels_dir && !kept) {
        std::fflush(stdout);
        keep_kernel_times(*kernels_dir, threads, time_kernels());
    }
    return {};
}

} // namespace zuvo
