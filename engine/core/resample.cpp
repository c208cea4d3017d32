/*
 * Converts audio to the project rate, whole or only a window of it. For another rate, calibrate
 * sends an impulse through the resampler at several block sizes and keeps the best one per rate;
 * convert then runs the channels, and the result is cut or padded to target_length. For a window,
 * source_range says which source frames to load, and to_project_rate with that range cuts the
 * window out. Calibrations are shared by all threads under a lock, while each thread keeps its own
 * last resampler.
 */
#include "core/resample.h"

#include "core/clip_buffer.h"
#include "core/resampler.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <numeric>
#include <optional>

namespace zuvo {
namespace {

// One entry per source rate; entries is read and written only with lock held.
struct CalibrationCache {
    std::mutex lock;
    std::map<std::uint32_t, Calibration> entries;
};

// Made at the first call, which the language keeps to one thread even when several arrive
// together.
CalibrationCache& cache() {
    static CalibrationCache instance;
    return instance;
}

// Returns a copy, because another thread may overwrite the entry once the lock is let go.
std::optional<Calibration> cached(std::uint32_t rate_hz) {
    CalibrationCache& c = cache();
    std::lock_guard guard(c.lock);
    const auto it = c.entries.find(rate_hz);
    if (it == c.entries.end()) return std::nullopt;
    return it->second;
}

// Two threads measuring one rate at once: the later insertion wins. Nothing
// else changes or removes an entry.
Calibration store(std::uint32_t rate_hz, const Calibration& value) {
    // The lock covers only the insertion. The measuring happens before it, so a slow calibration
    // does not hold up threads that work at other rates.
    CalibrationCache& c = cache();
    std::lock_guard guard(c.lock);
    c.entries.insert_or_assign(rate_hz, value);
    return value;
}

// Position of the largest magnitude, refined by a parabola through its
// neighbours; nothing when it cannot be measured.
std::optional<double> impulse_position(const std::vector<float>& x) {
    if (x.empty()) return std::nullopt;
    std::size_t k = 0;
    float v = 0.0f;
    for (std::size_t i = 0; i < x.size(); ++i) {
        // The strict comparison keeps the first of equal peaks.
        if (std::fabs(x[i]) > v) {
            v = std::fabs(x[i]);
            k = i;
        }
    }
    // Silence has no peak, and a peak on the first or last sample lacks a neighbour for the
    // parabola.
    if (v == 0.0f || k == 0 || k == x.size() - 1) return std::nullopt;
    const double a = std::fabs(double(x[k - 1]));
    const double b = std::fabs(double(x[k + 1]));
    // With neighbours 0.5 and 0.7 around a peak of 1.0, d is -0.8 and the shift is 0.5 * (-0.2) /
    // (-0.8) = 0.125, towards the larger neighbour. The shift stays within half a sample, as
    // neither neighbour exceeds the peak.
    const double d = a - 2.0 * double(v) + b;
    return d != 0.0 ? double(k) + 0.5 * (a - b) / d : double(k);
}

// run_fft; with `owned` (the same audio, given up by the caller) every
// source channel is released once converted, so that the next channel's
// output can take its memory.
// The resampler for a rate and block size. The last one made on this
// thread is kept for the next conversion with the same two (calibration,
// then every track of that rate): its transforms' buffers are large for
// awkward ratios, and fresh memory is slow. It converts one channel at a
// time, so the channel count it was made with does not matter.
Result<SyncResampler*> resampler_for(std::uint32_t rate_hz, std::uint32_t block_size, std::size_t channels) {
    struct Kept {
        std::uint32_t rate_hz = 0, block_size = 0;
        std::optional<SyncResampler> resampler;
    };
    // Being per thread, it needs no lock. The pointer returned holds only until this thread asks
    // for another rate or block size, so callers fetch it after calibrate, which itself asks for
    // several.
    thread_local Kept kept;
    if (!kept.resampler || kept.rate_hz != rate_hz || kept.block_size != block_size) {
        // Dropped before the new one is made, so that the two do not hold their buffers at once.
        // If making fails, the empty optional makes the next call try again despite the old rate
        // and size.
        kept.resampler.reset();
        SyncResampler::Parameters params;
        params.input_rate_hz = rate_hz;
        params.output_rate_hz = kProjectRate;
        params.chunk_frames = block_size;
        // One sub-chunk per 256 frames and at least one: a block of 1024 gives 4, a block of 100
        // gives 1.
        params.sub_chunks = std::max<std::uint32_t>(1, block_size / 256);
        params.channels = channels;
        auto made = SyncResampler::make(params);
        ZUVO_TRY(made);
        kept.resampler.emplace(std::move(made).value());
        kept.rate_hz = rate_hz;
        kept.block_size = block_size;
    }
    return &*kept.resampler;
}

// Runs the channels one after another through this thread's resampler. When `owned` is given it
// must be the very object `audio` refers to, and after a failure midway its channels may already
// be used up.
Result<FftRun> convert(const Audio& audio, std::uint32_t block_size, Audio* owned) {
    auto made = resampler_for(audio.rate, block_size, audio.channels.size());
    ZUVO_TRY(made);
    SyncResampler& resampler = **made;

    // Taken once, before the loop below begins to move the source's channels away. All channels
    // are checked first, so a short one is refused while the source is still whole.
    const std::size_t frames = audio.frames();
    for (std::size_t c = 0; c < audio.channels.size(); ++c) {
        if (audio.channels[c].size() < frames)
            return EngineError::make(ErrorCode::E_RESAMPLE,
                                     "canalul " + std::to_string(c + 1) + " are " +
                                         std::to_string(audio.channels[c].size()) + " eșantioane în loc de " +
                                         std::to_string(frames));
    }

    const std::size_t capacity = resampler.output_capacity(frames);
    FftRun run;
    run.channels.reserve(audio.channels.size());
    std::size_t produced = 0;
    for (std::size_t c = 0; c < audio.channels.size(); ++c) {
        // Asks for capacity, not size: the resize below then needs no new memory. The buffer must
        // hold the larger of the input and the output.
        if (owned && owned->channels[c].capacity() >= std::max(frames, capacity)) {
            // Converted within the source's own buffer.
            std::vector<float>& channel = owned->channels[c];
            channel.resize(std::max(frames, capacity));
            auto done = resampler.process_in_place(channel.data(), frames, channel.size());
            ZUVO_TRY(done);
            produced = *done;
            run.channels.push_back(std::move(channel));
            continue;
        }
        run.channels.push_back(clip_buffer(capacity));
        auto done = resampler.process_one(audio.channels[c].data(), frames, run.channels[c].data(), capacity);
        ZUVO_TRY(done);
        produced = *done;
        // Assigning a new vector gives the memory back, which clear() would not do.
        if (owned) owned->channels[c] = std::vector<float>{};
    }
    // The buffers were sized for the most the resampler can give; here they shrink to the frames
    // it made, one count for all channels.
    for (auto& ch : run.channels) ch.resize(produced);
    run.frames = produced;
    run.delay = resampler.output_delay();
    return run;
}

// to_project_rate of a source rate other than the project's.
Result<Conversion> convert_to_project_rate(const Audio& audio, Audio* owned) {
    Conversion result;
    // Must come before convert, which empties the channels that frames() is taken from when the
    // source is given up.
    const std::uint64_t target = target_length(audio.frames(), audio.rate);
    // A rate the resampler refuses for every block size says why at once.
    ZUVO_TRY(SyncResampler::check_rates(audio.rate, kProjectRate));
    auto calibration = calibrate(audio.rate);
    ZUVO_TRY(calibration);
    auto run = convert(audio, calibration->block_size, owned);
    ZUVO_TRY(run);

    result.audio.rate = kProjectRate;
    result.audio.channels = std::move(run->channels);
    // Surplus frames at the end are dropped and missing ones become silence, so the length depends
    // only on the source's length and rate.
    for (auto& ch : result.audio.channels) ch.resize(target, 0.0f);
    result.delay_compensated = run->delay;
    // Positive when frames were cut, negative when silence was added: 48010 frames made for a
    // target of 48000 give 10.
    result.length_adjustment = static_cast<std::int64_t>(run->frames) - static_cast<std::int64_t>(target);
    result.alignment_residual = calibration->residual;
    result.within_target = calibration->within_target;
    return result;
}

// The window [first, first + count) cut to the converted length.
std::pair<std::uint64_t, std::uint64_t> window_within(std::uint64_t target, std::uint64_t first, std::uint64_t count) {
    // With a target of 100, first 80 and count 50 give [80, 100), and first 120 gives the empty
    // [100, 100). Limiting count before adding keeps a huge count from overflowing.
    const std::uint64_t begin = std::min(first, target);
    return {begin, begin + std::min(count, target - begin)};
}

} // namespace

// Works out the source frames needed for a window given in project-rate frames. The third figure,
// origin, is the project-rate position where the converted part will begin; the windowed
// to_project_rate subtracts it to find the window.
Result<SourceRange> source_range(std::uint32_t rate_hz, std::uint64_t frames, std::uint64_t first,
                                 std::uint64_t count) {
    if (rate_hz == kProjectRate) {
        const auto [begin, end] = window_within(frames, first, count);
        return SourceRange{begin, end - begin, begin};
    }
    ZUVO_TRY(SyncResampler::check_rates(rate_hz, kProjectRate));
    auto calibration = calibrate(rate_hz);
    ZUVO_TRY(calibration);
    // The frames needed depend on the block size, so this must be the calibrated one that the
    // conversion will use.
    auto made = resampler_for(rate_hz, calibration->block_size, 1);
    ZUVO_TRY(made);
    const auto [begin, end] = window_within(target_length(frames, rate_hz), first, count);
    const SyncResampler::InputRange in = (*made)->input_range(begin, end, frames);
    return SourceRange{in.first, in.end - in.first, in.origin};
}

// Expects `part` to hold just the frames source_range gave for the same frames, first and count.
// At the project rate that part already is the window and passes through.
Result<Conversion> to_project_rate(Audio&& part, const SourceRange& range, std::uint64_t frames,
                                   std::uint64_t first, std::uint64_t count) {
    if (part.rate == kProjectRate) {
        Conversion result;
        result.audio = std::move(part);
        return result;
    }
    // Kept aside because the next conversion takes `part` and leaves it empty.
    const std::uint32_t rate = part.rate;
    const auto [begin, end] = window_within(target_length(frames, rate), first, count);
    auto converted = to_project_rate(std::move(part));
    ZUVO_TRY(converted);
    // Its length at 48 kHz and the frames the resampler made are the part's:
    // the figures are the whole source's.
    auto calibration = calibrate(rate);
    ZUVO_TRY(calibration);
    auto made = resampler_for(rate, calibration->block_size, 1);
    ZUVO_TRY(made);
    converted->length_adjustment = static_cast<std::int64_t>((*made)->output_frames(frames)) -
                                   static_cast<std::int64_t>(target_length(frames, rate));
    for (auto& channel : converted->audio.channels) {
        // With origin 1000 and a window of [1500, 2500), frames 500 to 1500 of the part are kept.
        // The subtraction is unsigned, so origin must not lie past begin.
        const std::size_t from = std::min<std::size_t>(begin - range.origin, channel.size());
        const std::size_t to = std::min<std::size_t>(end - range.origin, channel.size());
        // The tail goes first: erasing the head first would shift the frames that `to` counts.
        channel.erase(channel.begin() + static_cast<std::ptrdiff_t>(to), channel.end());
        channel.erase(channel.begin(), channel.begin() + static_cast<std::ptrdiff_t>(from));
        // A converted part that ends before the window does is filled up with silence, so the
        // channels have exactly the window's length.
        channel.resize(end - begin, 0.0f);
    }
    return converted;
}

// Gives the figures a whole conversion would report without having the audio, from the resampler's
// own counts. A rate not yet calibrated is still measured here; at the project rate the figures
// keep their defaults.
Result<Conversion> conversion_figures(std::uint32_t rate_hz, std::uint64_t frames) {
    Conversion figures;
    if (rate_hz == kProjectRate)
        return figures;
    ZUVO_TRY(SyncResampler::check_rates(rate_hz, kProjectRate));
    auto calibration = calibrate(rate_hz);
    ZUVO_TRY(calibration);
    auto made = resampler_for(rate_hz, calibration->block_size, 1);
    ZUVO_TRY(made);
    figures.delay_compensated = (*made)->output_delay();
    figures.length_adjustment = static_cast<std::int64_t>((*made)->output_frames(frames)) -
                                static_cast<std::int64_t>(target_length(frames, rate_hz));
    figures.alignment_residual = calibration->residual;
    figures.within_target = calibration->within_target;
    return figures;
}

std::uint64_t target_length(std::uint64_t frames, std::uint32_t rate_hz) {
    if (rate_hz == 0) return 0;
    // Adding half the rate rounds to the nearest frame: at 44100 Hz, 1000 frames (1088.44) give
    // 1088 and 1001 (1089.52) give 1090. The product is made in 128 bits because frames times the
    // rate can pass 64.
    const unsigned __int128 scaled = static_cast<unsigned __int128>(frames) * kProjectRate + rate_hz / 2;
    return static_cast<std::uint64_t>(scaled / rate_hz);
}

// Passes no owner, so the source is left as it was; calibrate uses it for its probes.
Result<FftRun> run_fft(const Audio& audio, std::uint32_t block_size) { return convert(audio, block_size, nullptr); }

// Finds the block size whose output lies closest to where it should, measuring each rate once and
// answering from the cache afterwards.
Result<Calibration> calibrate(std::uint32_t rate_hz) {
    if (auto hit = cached(rate_hz)) return *hit;
    if (rate_hz == 0) return EngineError::make(ErrorCode::E_RESAMPLE, "calibrare imposibilă");

    // z source frames last as long as u project frames: for 44100 and 48000 Hz, g is 300, z 147
    // and u 160.
    const std::uint64_t g = std::gcd<std::uint64_t>(rate_hz, kProjectRate);
    const std::uint64_t z = rate_hz / g;
    const std::uint64_t u = kProjectRate / g;
    std::optional<Calibration> best;
    for (std::uint32_t block : kCandidateBlockSizes) {
        // Rounds up to whole periods that cover two blocks. For a block of 1024 and z of 147 that
        // is 14 periods: the impulse sits at source frame 2058 and belongs exactly on output frame
        // 14 * 160 = 2240, so any fraction measured is misalignment.
        const std::uint64_t periods = std::max<std::uint64_t>(1, (2 * std::uint64_t{block} + z - 1) / z);
        const std::uint64_t impulse_at = z * periods;
        Audio probe;
        probe.rate = rate_hz;
        // Four blocks of silence after the impulse leave room for its response to come out whole.
        probe.channels.assign(1, std::vector<float>(impulse_at + 4 * std::uint64_t{block}, 0.0f));
        probe.channels[0][impulse_at] = 1.0f;

        auto run = run_fft(probe, block);
        // A block size that fails or shows no measurable peak is passed over; the others may still
        // do.
        if (!run.ok()) continue;
        const auto position = impulse_position(run->channels[0]);
        if (!position) continue;
        const double residual = *position - double(periods * u);
        // The first size within the target ends the search, so the order of the candidates
        // matters. Its resampler is also the one this thread now keeps, ready for the conversion
        // that follows.
        if (std::fabs(residual) <= kCalibrationTarget) return store(rate_hz, {block, residual, true});
        if (!best || std::fabs(residual) < std::fabs(best->residual)) best = Calibration{block, residual, false};
    }
    // A failure is not stored, so a later call measures again. A best size outside the target is
    // stored with within_target false, and the callers pass that on.
    if (!best) return EngineError::make(ErrorCode::E_RESAMPLE, "calibrare imposibilă");
    return store(rate_hz, *best);
}

// Leaves the caller's audio untouched, at the price of a copy at the project rate and of separate
// output buffers at others.
Result<Conversion> to_project_rate(const Audio& audio) {
    if (audio.rate == kProjectRate) {
        Conversion result;
        result.audio = audio;
        return result;
    }
    return convert_to_project_rate(audio, nullptr);
}

Result<Conversion> to_project_rate(Audio&& audio) {
    if (audio.rate == kProjectRate) {
        Conversion result;
        result.audio = std::move(audio);
        return result;
    }
    // The same object goes in as source and as owner, which lets convert reuse its buffers.
    auto result = convert_to_project_rate(audio, &audio);
    // Emptied on failure as well, so the caller must not count on the audio after this call.
    audio = Audio{};
    return result;
}

} // namespace zuvo
