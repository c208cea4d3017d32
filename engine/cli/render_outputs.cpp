// The files of a finished render: the mix, the stems, the peak table, the
// waveform files and the report, in that order, with the work they cost
// told as it is done.

#include "cli/cli.h"
#include "core/fileio.h"
#include "core/json_writer.h"
#include "core/peaks.h"
#include "core/render_work.h"
#include "core/report.h"
#include "core/timeline.h"
#include "core/wav.h"
#include "core/wave.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace zuvo {

namespace {

// Runs `job` on a thread of its own, or here when no thread can start; the
// thread is joined when the returned handle goes.
std::optional<std::jthread> run_beside(const std::function<void()>& job) {
    try {
        return std::jthread(job);
    } catch (const std::system_error&) {
        job();
        return std::nullopt;
    }
}

// What writing a float file tells `work` as each run of its frames is put.
std::function<void(std::size_t frames)> telling(const WorkFn& work) {
    return [&work](std::size_t frames) { work.did(WorkKind::Write, static_cast<double>(frames)); };
}

// The stems, the peak table and the waveform files, asked for by --stems,
// --peaks and --wave-dir, from one pass over the stems: each is made once
// where its file and its figures show the same stem, and its file is written
// on a thread of its own while the figures are worked out.
Status write_stems_peaks_and_waves(const Args& args, const RenderOutput& output, const WorkFn& work,
                                   const OutputGate& gate) {
    const auto stems = arg(args, "--stems");
    const auto path = arg(args, "--peaks");
    const auto dir = arg(args, "--wave-dir");
    if (!stems && !path && !dir)
        return {};
    const std::uint64_t bins = bins_arg(args);
    if (stems)
        ZUVO_TRY(create_folders(*stems));
    if (path)
        ZUVO_TRY(peaks::check_bins(bins));
    if (dir)
        ZUVO_TRY(create_folders(*dir));
    const auto frames = static_cast<double>(output.report.interval_samples);
    std::map<std::string, JsonValue> tables;
    wave::Index index;
    const auto use = [&](const std::string& id, const Audio& stem, StemKind kind) -> Status {
        Status written;
        std::optional<std::jthread> writer;
        if (stems && kind != StemKind::Audible)
            writer = run_beside([&, file = std::filesystem::path(*stems) / (id + ".wav")] {
                written = write_wav_f32(file, stem, telling(work), &gate);
                work.did(WorkKind::File, 1.0);
            });
        Status shown;
        if (kind != StemKind::Silent) {
            if (path) {
                ZUVO_TRY(gate.check("peaks"));
                tables[id] = peaks::table_json(peaks::minmax(stem.channels, bins));
                work.did(WorkKind::Peaks, frames);
            }
            if (dir) {
                // Told piece by piece: a long stem's file is seconds of work.
                shown = wave::write_stem(
                    *dir, id, stem, output.report.interval_start, index,
                    [&](double share) { work.did(WorkKind::Wave, frames * share); }, &gate);
                work.did(WorkKind::File, 1.0);
            }
        }
        writer.reset();
        ZUVO_TRY(written);
        return shown;
    };
    ZUVO_TRY(for_each_stem_kind(output, stems.has_value(), path || dir, use, work, &gate));
    if (path) {
        const JsonValue table = peaks::render_table(output, bins, std::move(tables));
        work.did(WorkKind::Peaks, frames);
        ZUVO_TRY(write_text_file(*path, to_json_compact(table), &gate));
        work.did(WorkKind::File, 1.0);
    }
    if (dir) {
        ZUVO_TRY(write_text_file(std::filesystem::path(*dir) / "index.json",
                                 to_json_compact(index.to_json("processed")), &gate));
        work.did(WorkKind::File, 1.0);
    }
    return {};
}

} // namespace

OutputKinds render_output_kinds(const Args& args) {
    return {arg(args, "--stems").has_value(), arg(args, "--peaks").has_value(), arg(args, "--wave-dir").has_value(),
            arg(args, "--report").has_value()};
}

Result<std::string> write_render_outputs(const Args& args, const std::filesystem::path& mix,
                                         const RenderOutput& output, const WorkFn& work, const OutputGate& gate) {
    // The mix goes to disk on a thread of its own while the others are made
    // (no two outputs name one file); a failure to write it is reported
    // before any other.
    Status mix_written;
    std::optional<std::jthread> writer = run_beside([&] {
        mix_written = write_wav_f32(mix, output.mix, telling(work), &gate);
        work.did(WorkKind::File, 1.0);
    });
    const bool beside = writer.has_value();
    Status others = beside ? write_stems_peaks_and_waves(args, output, work, gate) : Status{};
    writer.reset();
    ZUVO_TRY(mix_written);
    ZUVO_TRY(beside ? std::move(others) : write_stems_peaks_and_waves(args, output, work, gate));

    std::string report = report_pretty(output.report);
    if (auto path = arg(args, "--report")) {
        ZUVO_TRY(gate.check("report"));
        ZUVO_TRY(write_text_file(*path, report, &gate));
        work.did(WorkKind::File, 1.0);
    }
    return report;
}

} // namespace zuvo
