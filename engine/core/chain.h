#pragma once
// The clean-up chain of one track: neural clean, high-pass, compressor,
// voice-space peaking filter and peak control, in that order, run over the
// track a window at a time, with whole results and denoised audio kept in
// the chain cache.

#include "core/audio.h"
#include "core/cancel.h"
#include "core/chain_cache.h"
#include "core/contract.h"
#include "core/denoise.h"
#include "core/error.h"
#include "core/report.h"
#include "core/spill.h"

#include <filesystem>
#include <functional>
#include <map>
#include <vector>
#include <span>
#include <optional>
#include <string>

namespace zuvo::chain {

struct ChainParameters {
    static constexpr double kRateHz = 48000.0; // the filters and dynamics are designed for it
    static constexpr double kEqCentreHz = 2500.0;
    static constexpr double kEqQ = 0.7;
    static constexpr double kPeakLookaheadMs = 1.5;
    static constexpr double kPeakReleaseMs = 60.0;
    static constexpr std::size_t kWindowFrames = std::size_t{1} << 15; // frames worked on at a time
};

struct Processed {
    Audio audio;
    ChainReport report;
};

// The effective settings: preset defaults by role filled in, disabled
// stages removed, a custom clean without a usable attenuation turned off.
ChainSpec resolve(const ChainSpec& spec, Role role);

// Whether the chain runs any stage: false when run() would bypass it.
bool runs(const ChainSpec& spec, Role role);

// The clean stage's runners as the chain makes them (tests put stand-ins
// here).
using Denoiser = denoise::RunnerFactory;

// The audio a chain reads: its frames in order, a window at a time.
struct TrackInput {
    std::uint32_t rate = kProjectRate;
    std::size_t channels = 0;
    std::size_t frames = 0;
    // Calls `use` with the frames in windows of `window` frames, the last
    // one shorter, in order, and stops at its first failure; that failure,
    // or the input's own when the frames cannot be read.
    using Use = std::function<Status(std::size_t offset, std::span<const std::span<const float>> channels)>;
    std::function<Status(std::size_t window, const Use& use)> read;
    // Told of the frames a cache entry gives in place of the input's, or of
    // the chain's output, as they are read; may be empty.
    std::function<void(std::size_t frames)> from_cache;

    // Over audio in memory, which must outlive it.
    static TrackInput of(const Audio& audio);
};

// Receives the chain's output in order: one pointer per channel, a count.
using BlockFn = std::function<void(const float* const* channels, std::size_t count)>;

// The frames [first, first + count) of the chain's output that a caller
// takes.
struct OutputRange {
    std::size_t first = 0;
    std::size_t count = 0;
};

// Runs the chain over `input`, a window at a time, handing the `wanted`
// frames of its output to `out` as they are made; only the look-ahead of
// peak control and the model's hops are held. A result found in the cache
// is read for those frames alone. Nothing (bypassed) when no stage runs,
// and then `out` gets nothing; otherwise the report. `out` may have had
// output before a failure. The cache is used when both the key and the
// folder are given.
Result<std::optional<ChainReport>> run(const TrackInput& input, const ChainSpec& spec, Role role,
                                       const std::optional<std::string>& key,
                                       const std::optional<std::string>& cache_dir, const CancelToken& cancel,
                                       const Denoiser& denoiser, const OutputRange& wanted, const BlockFn& out);
// The same with the whole output wanted.
Result<std::optional<ChainReport>> run(const TrackInput& input, const ChainSpec& spec, Role role,
                                       const std::optional<std::string>& key,
                                       const std::optional<std::string>& cache_dir, const CancelToken& cancel,
                                       const Denoiser& denoiser, const BlockFn& out);

// Runs the chain over a copy of `audio`. Nothing (bypassed) when no stage
// runs; otherwise the processed audio and its report. The cache is used
// when both the key and the folder are given.
Result<std::optional<Processed>> process(const Audio& audio, const ChainSpec& spec, Role role,
                                         const std::optional<std::string>& key,
                                         const std::optional<std::string>& cache_dir, const CancelToken& cancel);
Result<std::optional<Processed>> process_with(const Audio& audio, const ChainSpec& spec, Role role,
                                              const std::optional<std::string>& key,
                                              const std::optional<std::string>& cache_dir,
                                              const CancelToken& cancel, const Denoiser& denoiser);

// The stages a chain with the effective settings `e` runs, as its report
// names them, without what the audio makes of them (the greatest
// reductions, the peak control's look-ahead).
std::vector<StageReport> planned_stages(const ChainSpec& e);

// What a render can tell of its tracks' cache entries before their sources'
// fingerprints are made: whether the folder holds, at a track's size, an
// entry made by its chain's stages as they are set (its whole result), or
// its cleaned audio by the clean-up as it is set, by what the entries'
// records say. A guess: another source of that size, run through the same
// chain, looks the same.
class CacheGuess {
public:
    // The folder's entries are listed once, and the records of each size
    // read once, however many tracks ask; for one thread at a time.
    explicit CacheGuess(const std::filesystem::path& dir);

    bool whole(const ChainSpec& e, std::size_t channels, std::uint64_t frames) const;
    bool cleaned(const ChainSpec& e, std::size_t channels, std::uint64_t frames) const;

private:
    // The records of the entries whose audio has the size of that many frames.
    const std::vector<std::string>& records(std::size_t channels, std::uint64_t frames) const;

    std::multimap<std::uint64_t, std::filesystem::path> records_; // by their audio's bytes
    mutable std::map<std::uint64_t, std::vector<std::string>> read_; // their texts, by the same
};

// round(db * 100) / 100, halves away from zero.
double round_centi(double db);

} // namespace zuvo::chain
