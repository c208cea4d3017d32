#pragma once
// The timeline render: loads, converts, cleans, trims, fades, pans and places
// every track of a request into a stereo mix over one interval, runs the
// master bus when asked, measures the result and hands it to the caller's
// outputs before it is finished.

#include "core/audio.h"
#include "core/cancel.h"
#include "core/contract.h"
#include "core/error.h"
#include "core/fileio.h"
#include "core/master.h"
#include "core/progress.h"
#include "core/render_work.h"
#include "core/report.h"
#include "core/spill.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zuvo {

// (track id, audio) pairs in request order.
using Stems = std::vector<std::pair<std::string, Audio>>;

// A finished track kept outside memory and where it lies in the interval:
// its stem is made again from it whenever it is needed.
struct PlacedTrack {
    std::string id;
    std::shared_ptr<const KeptAudio> audio; // 48000 Hz after chain, trim and fades
    float gain = 1.0f;                      // the track's gain; a muted track's stem is silent
    bool muted = false;
    float left_gain = 1.0f;
    float right_gain = 1.0f;
    std::size_t dst = 0; // first interval frame it covers
    std::size_t src = 0; // its first frame placed
    std::size_t count = 0;
};

struct RenderOutput {
    RenderReport report;
    Audio mix;    // stereo, 48000 Hz, the interval's length
    Stems stems;  // what each track contributes; silent for a muted track
    Stems muted;  // what each muted track would contribute
    // Instead of stems and muted when the render kept its finished tracks
    // in files: one per track.
    std::vector<PlacedTrack> placed;
    // What the master bus did to the stems made from `placed`.
    std::optional<master::StemGains> stem_gains;
};

// Calls `use` with every track's stem in request order, made one at a time
// when the output holds them as placed tracks. With `audible`, a muted
// track gives what it would contribute instead of its silent stem. The first
// failure ends it.
using StemFn = std::function<Status(const std::string& id, const Audio& stem)>;
Status for_each_stem(const RenderOutput& output, bool audible, const StemFn& use);

// Which of a track's stems `use` is given: the silent one of a muted track,
// what it would contribute, or, for a track that is not muted, the one stem
// that is both.
enum class StemKind { Silent, Audible, Both };
using StemKindFn = std::function<Status(const std::string& id, const Audio& stem, StemKind kind)>;
// for_each_stem for the silent stems, the audible ones or both at once: a
// stem that is both is made once. A stem made again from its track tells
// `made` its work a run of frames at a time as it is made, and looks at
// `gate` before each run ("stem").
Status for_each_stem_kind(const RenderOutput& output, bool silent, bool audible, const StemKindFn& use,
                          const WorkFn& made = {}, const OutputGate* gate = nullptr);

// The ids of the muted tracks, in request order.
std::vector<std::string> muted_ids(const RenderOutput& output);

// What the caller makes of a render's result before the render is finished
// (the command line writes its files there): the files it writes besides the
// mix, for its work planned (render_work.h), and the work itself, which tells `work` what it has done
// as it goes. Its failure is the render's, and "finished" is not sent. The
// cancel is looked at before it; while it writes, the caller's OutputGate
// (fileio.h) looks at it until the first file replaces its target, so that
// a cancelled render leaves the previous outputs as they were and one that
// has replaced a file writes them all unless one fails. After it the render
// lets its tracks go and returns its report and mix alone.
struct OutputWork {
    OutputKinds kinds;
    std::function<Status(const RenderOutput& output, const WorkFn& work)> write;
};

struct RenderOptions {
    std::size_t workers = 0; // clean-up chains run at once; 0: one per usable core
    // A folder for temporary files that hold finished tracks instead of
    // memory; they have no name and vanish with the render.
    std::optional<std::filesystem::path> spill_dir;
    // Makes the model's plans for a channel count ahead of the chains that
    // clean; none: the carried model's. Whatever it throws leaves the plans to
    // the chains.
    std::function<void(std::uint32_t channels)> prepare_model;
    // Done last, after the master bus and the measurement of the mix.
    OutputWork outputs;
    // What the steps of the render cost where it runs (work_calibration.h),
    // and the clock its percents are timed by: a steady one unless given.
    WorkCosts costs;
    RenderMeter::Clock clock;
    // The seconds the original's render of the request is planned to take,
    // told with the render's own in its "planned" event.
    std::optional<double> original_seconds;
};

class RenderPlan;

// The render of a request planned once (render_plan.h), or of one planned
// here.
Result<RenderOutput> render(const RenderPlan& plan, const CancelToken& cancel, const ProgressFn& progress,
                            const RenderOptions& options = {});
Result<RenderOutput> render(const RenderRequest& request, const CancelToken& cancel, const ProgressFn& progress,
                            const RenderOptions& options = {});

} // namespace zuvo
