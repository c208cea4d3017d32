/*
 * Streams source audio at the project rate into one TrackSink per track, which fades the kept
 * frames and stores them in memory or through a KeptAudioWriter. read_shared serves several tracks
 * from one pass, cutting each block to the tracks' windows; run_chain offers the whole source to
 * chain::run and lets it hand the kept part to the sink. A sink counts the frames it is given to
 * know where the fades fall, so blocks must arrive in order and finish comes once, after the last
 * put. A failed read returns before any finish.
 */
#include "core/track_reading.h"

#include "core/placement.h"
#include "core/source_stream.h"

#include <algorithm>
#include <cerrno>

namespace zuvo {

namespace {

// Frames handed on at a time: the chain's window.
constexpr std::size_t kRunFrames = chain::ChainParameters::kWindowFrames;

// Needs only an open stream: source_figures and run_chain call it before a frame is read.
void set_figures(const SourceStream& stream, Loaded& loaded) {
    loaded.source_rate = stream.source_rate();
    loaded.source_channels = stream.file_channels();
    loaded.source_frames = stream.source_frames();
    loaded.delay_compensated = stream.figures().delay_compensated;
    loaded.length_adjust = stream.figures().length_adjustment;
    loaded.residual = stream.figures().alignment_residual;
    loaded.within_target = stream.figures().within_target;
}

Result<SourceStream> open_track(const TrackSpec& track) {
    auto selection = track_selection(track);
    ZUVO_TRY(selection);
    return SourceStream::open(track.path, *selection);
}

} // namespace

// `frames` is the length after the trim. The fade-out is placed by counting back from it, so it
// must be known before the first block.
TrackSink::TrackSink(const TrackSpec& track, std::size_t channels, std::uint64_t frames,
                     const std::optional<std::filesystem::path>& spill_dir, bool only)
    : frames_(frames), block_(channels), pointers_(channels) {
    std::tie(fade_in_, fade_out_) = fade_lengths(frames, track.fade_in, track.fade_out);
    if (spill_dir) {
        writer_.emplace(only ? std::nullopt : spill_dir, channels, frames, kProjectRate);
    } else {
        held_.rate = kProjectRate;
        held_.channels.resize(channels);
        // Reserving the full length keeps the inserts in put from reallocating, which would copy
        // the audio and briefly need both buffers.
        for (auto& channel : held_.channels)
            channel.reserve(frames);
    }
}

void TrackSink::put(const float* const* channels, std::size_t count) {
    const std::uint64_t first = at_;
    at_ += count;
    // With 1000 frames and a fade-out of 100, frames 900 to 999 fade. A block of 30 from frame 880
    // ends at 910, past 900, so it is copied and faded; one ending at exactly 900 is passed on as
    // it came.
    const bool fades = first < fade_in_ || (fade_out_ > 0 && at_ > frames_ - fade_out_);
    const float* const* frames = channels;
    if (fades) {
        for (std::size_t c = 0; c < block_.size(); ++c) {
            block_[c].assign(channels[c], channels[c] + count);
            for (std::size_t k = 0; k < count; ++k) {
                // t is the place in the whole track, not in the block, so a fade carries on across
                // block borders. The fade-out counts from the end: of 1000 frames, frame 999 is
                // step 0 and frame 900 step 99 of 100. A frame in both ranges gets the fade-in
                // only.
                const std::uint64_t t = first + k;
                if (t < fade_in_)
                    block_[c][k] = faded(block_[c][k], t, fade_in_);
                else if (fade_out_ > 0 && t >= frames_ - fade_out_)
                    block_[c][k] = faded(block_[c][k], frames_ - 1 - t, fade_out_);
            }
            // Taken after assign, which may move the buffer when it grows.
            pointers_[c] = block_[c].data();
        }
        frames = pointers_.data();
    }
    if (writer_)
        writer_->put(frames, count);
    else
        for (std::size_t c = 0; c < held_.channels.size(); ++c)
            held_.channels[c].insert(held_.channels[c].end(), frames[c], frames[c] + count);
}

// Callable on an rvalue only, as it moves the audio or the writer out of the sink.
Status TrackSink::finish(Loaded& loaded) && {
    loaded.fade_in = fade_in_;
    loaded.fade_out = fade_out_;
    loaded.audio = Audio{};
    if (!writer_) {
        loaded.audio = std::move(held_);
        return {};
    }
    // put returns nothing, so audio lost by the writer is reported here, as an I/O error.
    if (writer_->lost())
        return EngineError::from_errno(EIO);
    loaded.kept = std::make_shared<const KeptAudio>(std::move(*writer_).finish());
    return {};
}

Status read_shared(const SharedReading& reading, const RenderRequest& request,
                   const std::vector<std::optional<TrackSpan>>& spans, std::vector<Loaded>& loaded,
                   const std::optional<std::filesystem::path>& spill_dir, const CancelToken& cancel,
                   const ReadFn& advanced) {
    auto stream = SourceStream::open(reading.path, reading.channels);
    ZUVO_TRY(stream);
    struct Part {
        std::size_t track;
        TrackWindow window;
        std::vector<std::size_t> channels; // of the reading's
        TrackSink sink;
    };
    std::vector<Part> parts;
    parts.reserve(reading.tracks.size());
    for (std::size_t i : reading.tracks) {
        const TrackSpec& track = request.tracks[i];
        std::vector<std::size_t> channels;
        // Turns file channels into positions within the reading: if it reads channels {2, 0}, a
        // track on channel 0 gets index 1. The reading must hold every channel its tracks use.
        for (std::uint32_t c : span_channels(track, *spans[i]))
            channels.push_back(static_cast<std::size_t>(
                std::find(reading.channels.begin(), reading.channels.end(), c) - reading.channels.begin()));
        const TrackWindow window = spans[i]->window;
        parts.push_back(Part{i, window, channels,
                             TrackSink(track, channels.size(), window.count, spill_dir, request.tracks.size() == 1)});
    }
    std::vector<const float*> pointers(2);
    ZUVO_TRY(stream->read(reading.window, kRunFrames,
                          [&](std::size_t offset, std::span<const std::span<const float>> frames) -> Status {
                              const std::uint64_t from = reading.window.first + offset;
                              const std::uint64_t to = from + frames[0].size();
                              for (Part& part : parts) {
                                  // Cuts the block to the part. A block covering 1500 to 1899 and
                                  // a part of 100 frames from 1600 give lo 1600 and hi 1700, so
                                  // the pointers move on by 100 and 100 frames are put.
                                  const std::uint64_t lo = std::max(from, part.window.first);
                                  const std::uint64_t hi = std::min(to, part.window.first + part.window.count);
                                  if (hi <= lo)
                                      continue;
                                  pointers.resize(part.channels.size());
                                  for (std::size_t c = 0; c < part.channels.size(); ++c)
                                      pointers[c] = frames[part.channels[c]].data() + (lo - from);
                                  part.sink.put(pointers.data(), static_cast<std::size_t>(hi - lo));
                              }
                              // Told once per block, however many parts took frames from it, since
                              // the source was read once.
                              advanced(frames[0].size());
                              return {};
                          },
                          cancel));
    for (Part& part : parts) {
        set_figures(*stream, loaded[part.track]);
        ZUVO_TRY(std::move(part.sink).finish(loaded[part.track]));
    }
    return {};
}

Status source_figures(const TrackSpec& track, Loaded& loaded) {
    auto stream = open_track(track);
    ZUVO_TRY(stream);
    set_figures(*stream, loaded);
    return {};
}

Status run_chain(const RenderRequest& request, const TrackSpec& track, const std::optional<std::string>& key,
                 Loaded& loaded, const CancelToken& cancel, const std::optional<std::filesystem::path>& spill_dir,
                 bool only, const chain::Denoiser& denoiser, const ReadFn& advanced) {
    auto stream = open_track(track);
    ZUVO_TRY(stream);
    set_figures(*stream, loaded);
    const std::uint64_t whole = stream->converted();
    chain::TrackInput input;
    input.rate = kProjectRate;
    input.channels = stream->channels();
    input.frames = static_cast<std::size_t>(whole);
    // The chain pulls its input through this and chooses the window size. The lambda refers to
    // locals, so it is valid only until run_chain returns. A block that `use` fails on is not
    // reported to `advanced`.
    input.read = [&](std::size_t window, const chain::TrackInput::Use& use) {
        return stream->read(
            {0, whole}, window,
            [&](std::size_t offset, std::span<const std::span<const float>> frames) -> Status {
                ZUVO_TRY(use(offset, frames));
                advanced(frames.empty() ? 0 : frames[0].size());
                return {};
            },
            cancel);
    };
    input.from_cache = advanced;
    const TrackWindow part = track_window(whole, track.trim_start, track.trim_len);
    TrackSink sink(track, input.channels, part.count, spill_dir, only);
    const chain::BlockFn put = [&](const float* const* channels, std::size_t count) { sink.put(channels, count); };
    // The kept range goes in together with `put`, because the sink was sized for part.count frames
    // and not for the whole source.
    auto run = chain::run(input, *track.chain, track.role, key, request.cache_dir, cancel, denoiser,
                          {static_cast<std::size_t>(part.first), static_cast<std::size_t>(part.count)}, put);
    ZUVO_TRY(run);
    if (*run) {
        loaded.chain = std::move(**run);
    } else {
        // Nothing ran: the track is its source.
        std::vector<const float*> pointers(input.channels);
        // Reads just the kept window, as without a chain nothing needs the frames around it.
        ZUVO_TRY(stream->read(part, kRunFrames,
                              [&](std::size_t, std::span<const std::span<const float>> frames) -> Status {
                                  for (std::size_t c = 0; c < pointers.size(); ++c)
                                      pointers[c] = frames[c].data();
                                  sink.put(pointers.data(), frames[0].size());
                                  return {};
                              },
                              cancel));
    }
    return std::move(sink).finish(loaded);
}

} // namespace zuvo
