#pragma once
// Reading a render's tracks from their sources, a piece at a time, straight
// into their finished audio: tracks without a clean-up chain read what their
// trim keeps, those of one file whose parts overlap or meet in one reading
// and one conversion; a track with a chain runs it over its whole source
// and keeps the part its trim keeps. Memory holds a piece of each source,
// never a whole one.

#include "core/audio.h"
#include "core/cancel.h"
#include "core/chain.h"
#include "core/contract.h"
#include "core/error.h"
#include "core/report.h"
#include "core/spill.h"
#include "core/track_span.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zuvo {

// One track ready to be placed.
struct Loaded {
    Audio audio; // 48000 Hz after conversion, chain, trim and fades
    std::shared_ptr<const KeptAudio> kept; // the same when kept outside memory, or by a render's only track
    std::optional<ChainReport> chain;
    std::uint32_t source_rate = 0;
    std::uint16_t source_channels = 0;
    std::uint64_t source_frames = 0;
    std::uint64_t delay_compensated = 0;
    std::int64_t length_adjust = 0;
    double residual = 0.0;
    bool within_target = true;
    std::uint64_t fade_in = 0;
    std::uint64_t fade_out = 0;

    std::uint64_t frames() const { return kept ? kept->frames() : audio.frames(); }
};

// Where a track's finished audio goes as it is made: it is given the frames
// its trim keeps, in order, fades them and keeps them in a file of the
// spill folder (a render's only track in memory, as it is placed at once),
// or in memory without a spill folder.
class TrackSink {
public:
    TrackSink(const TrackSpec& track, std::size_t channels, std::uint64_t frames,
              const std::optional<std::filesystem::path>& spill_dir, bool only);

    // `count` frames of every channel, in order; no more than announced.
    void put(const float* const* channels, std::size_t count);
    // Once every frame has been put: the audio and its fades into `loaded`.
    Status finish(Loaded& loaded) &&;

private:
    std::uint64_t frames_ = 0, at_ = 0;
    std::uint64_t fade_in_ = 0, fade_out_ = 0;
    std::optional<KeptAudioWriter> writer_;
    Audio held_;
    std::vector<std::vector<float>> block_;
    std::vector<const float*> pointers_;
};

// Told of the frames of a source read so far, as they are read.
using ReadFn = std::function<void(std::uint64_t frames)>;

// Reads `reading` once, a piece at a time, and gives each of its tracks its
// part, trimmed and faded, in loaded[track].
Status read_shared(const SharedReading& reading, const RenderRequest& request,
                   const std::vector<std::optional<TrackSpan>>& spans, std::vector<Loaded>& loaded,
                   const std::optional<std::filesystem::path>& spill_dir, const CancelToken& cancel,
                   const ReadFn& advanced);

// The track's figures of its source and of converting it to 48 kHz; with
// its file checked for reading (the error a reading would give).
Status source_figures(const TrackSpec& track, Loaded& loaded);

// The track's chain over its whole source, read a piece at a time; what its
// trim keeps, faded, and the chain's report into `loaded`. `advanced` is
// told of the source's frames read, or of a cache entry's read in their
// place.
Status run_chain(const RenderRequest& request, const TrackSpec& track, const std::optional<std::string>& key,
                 Loaded& loaded, const CancelToken& cancel, const std::optional<std::filesystem::path>& spill_dir,
                 bool only, const chain::Denoiser& denoiser, const ReadFn& advanced);

} // namespace zuvo
