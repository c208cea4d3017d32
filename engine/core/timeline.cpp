#include "core/timeline.h"

#include "core/chain.h"
#include "core/chain_cache.h"
#include "core/denoise.h"
#include "core/clip_buffer.h"
#include "core/loudness.h"
#include "core/master.h"
#include "core/parallel.h"
#include "core/placement.h"
#include "core/resample.h"
#include "core/source.h"
#include "core/wav_reader.h"
#include "core/workers.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace zuvo {

namespace {

// Timeline arithmetic is done in 128 bits: a 64-bit position plus a 64-bit
// length cannot overflow it.
using Wide = __int128;

// Frames handed to the placement at a time from a kept track.
constexpr std::size_t kPlaceWindowFrames = std::size_t{1} << 20;

struct Loaded {
    Audio audio; // 48000 Hz after conversion, chain, trim and fades
    std::shared_ptr<const KeptAudio> kept; // the same, once finished, when kept outside memory
    std::shared_ptr<const KeptAudio> input; // after conversion, outside memory while it waits for its chain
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

struct Interval {
    std::int64_t start = 0;
    std::uint64_t length = 0;
    bool defaulted_to_union = false;
};

EngineError too_long(Wide length) {
    char buffer[48];
    char* first = buffer + sizeof buffer;
    Wide v = length;
    do {
        *--first = static_cast<char>('0' + static_cast<int>(v % 10));
        v /= 10;
    } while (v > 0);
    std::string digits(first, buffer + sizeof buffer);
    return EngineError::make(ErrorCode::E_INTERVAL, "interval prea lung: " + digits + " eșantioane nu încap în memorie");
}

// Refuses, before anything is allocated, an interval whose buffers could
// never fit in this machine's memory.
Status check_fits(std::uint64_t length, std::size_t stereo_buffers) {
    long pages = sysconf(_SC_PHYS_PAGES);
    long page_size = sysconf(_SC_PAGESIZE);
    Wide memory = (pages > 0 && page_size > 0) ? Wide(pages) * page_size : Wide(1) << 62;
    Wide needed = Wide(length) * 2 * sizeof(float) * Wide(stereo_buffers);
    if (needed > memory || length > std::vector<float>().max_size())
        return too_long(length);
    return {};
}

// Two empty channels with room for `length` samples each, in huge pages
// where the kernel has them: a clip's worth of fresh memory faulted in page
// by page costs more than the work done on it.
Audio stereo_room(std::uint64_t length) {
    Audio audio;
    audio.rate = kProjectRate;
    audio.channels.resize(2);
    for (auto& channel : audio.channels)
        channel = clip_buffer(0, static_cast<std::size_t>(length));
    return audio;
}

Result<Audio> stereo_silence(std::uint64_t length) {
    try {
        Audio audio = stereo_room(length);
        for (auto& channel : audio.channels)
            channel.resize(static_cast<std::size_t>(length));
        return audio;
    } catch (const std::bad_alloc&) {
        return too_long(length);
    } catch (const std::length_error&) {
        return too_long(length);
    }
}

std::optional<std::string> chain_key(const RenderRequest& request, const TrackSpec& track) {
    if (!request.cache_dir || !track.chain->enabled)
        return std::nullopt;
    return chain::source_key(track);
}

// Steps of one track up to its chain: the cancellation test, reading and
// resampling. `phases` receives the progress phases begun ("read",
// "resample"), for their events to be given later in request order.
Result<Loaded> read_track(const RenderRequest& request, std::size_t index, const SelCache& sources,
                          std::shared_mutex& sources_lock, const CancelToken& cancel,
                          std::vector<const char*>& phases) {
    const TrackSpec& track = request.tracks[index];
    if (cancel.is_cancelled())
        return EngineError::cancelled();
    phases.push_back("read");
    auto read = [&] {
        std::shared_lock guard(sources_lock);
        return sources.get(track);
    }();
    if (!read)
        return std::move(read).error();
    Loaded loaded;
    loaded.source_rate = read->audio.rate;
    loaded.source_channels = read->file_channels;
    loaded.source_frames = read->audio.frames();

    phases.push_back("resample");
    auto converted = to_project_rate(std::move(read->audio));
    if (!converted)
        return std::move(converted).error();
    loaded.audio = std::move(converted->audio);
    loaded.delay_compensated = converted->delay_compensated;
    loaded.length_adjust = converted->length_adjustment;
    loaded.residual = converted->alignment_residual;
    loaded.within_target = converted->within_target;
    return loaded;
}

// The track's chain, wherever it runs. Its output is trimmed and faded as
// it comes and goes straight into the track's file with a spill folder
// (except a render's only track), so that neither the track nor its output
// is held whole; a bypassed chain leaves the track to finish_track().
Status run_chain(const RenderRequest& request, const TrackSpec& track, const std::optional<std::string>& key,
                 Loaded& loaded, const CancelToken& cancel, const std::optional<std::filesystem::path>& spill_dir,
                 bool only, bool& finished) {
    finished = false;
    const chain::TrackInput input =
        loaded.input ? chain::TrackInput::of(*loaded.input, kProjectRate) : chain::TrackInput::of(loaded.audio);
    const std::size_t n = input.frames;
    const std::size_t drop = static_cast<std::size_t>(std::min<std::uint64_t>(track.trim_start, n));
    const std::size_t kept_frames =
        track.trim_len ? static_cast<std::size_t>(std::min<std::uint64_t>(*track.trim_len, n - drop)) : n - drop;
    const auto [fade_in, fade_out] = fade_lengths(kept_frames, track.fade_in, track.fade_out);

    std::optional<KeptAudioWriter> writer;
    Audio held;
    if (spill_dir) {
        writer.emplace(only ? std::nullopt : spill_dir, input.channels, kept_frames, kProjectRate);
    } else {
        held.rate = kProjectRate;
        held.channels.resize(input.channels);
        for (auto& channel : held.channels)
            channel.reserve(kept_frames);
    }
    std::vector<std::vector<float>> block(input.channels);
    std::vector<const float*> pointers(input.channels);
    std::size_t at = 0; // chain output frames seen
    const chain::BlockFn out = [&](const float* const* channels, std::size_t count) {
        const std::size_t lo = std::max(at, drop), hi = std::min(at + count, drop + kept_frames);
        at += count;
        if (hi <= lo)
            return;
        const std::size_t first = lo - drop, frames = hi - lo;
        for (std::size_t c = 0; c < block.size(); ++c) {
            block[c].assign(channels[c] + (lo - (at - count)), channels[c] + (hi - (at - count)));
            for (std::size_t k = 0; k < frames; ++k) {
                const std::uint64_t t = first + k;
                if (t < fade_in)
                    block[c][k] = faded(block[c][k], t, fade_in);
                else if (fade_out > 0 && t >= kept_frames - fade_out)
                    block[c][k] = faded(block[c][k], kept_frames - 1 - t, fade_out);
            }
            pointers[c] = block[c].data();
        }
        if (writer)
            writer->put(pointers.data(), frames);
        else
            for (std::size_t c = 0; c < held.channels.size(); ++c)
                held.channels[c].insert(held.channels[c].end(), block[c].begin(), block[c].end());
    };
    auto run = chain::run(input, *track.chain, track.role, key, request.cache_dir, cancel,
                          denoise::carried_runners(), out);
    if (!run)
        return std::move(run).error();
    if (!*run) {
        if (track.chain->enabled || track.chain->preset)
            loaded.chain = ChainReport::bypass();
        return {};
    }
    loaded.chain = std::move(**run);
    if (writer && writer->lost())
        return EngineError::from_errno(EIO);
    loaded.input.reset();
    loaded.audio = Audio{};
    loaded.fade_in = fade_in;
    loaded.fade_out = fade_out;
    if (writer)
        loaded.kept = std::make_shared<const KeptAudio>(std::move(*writer).finish());
    else
        loaded.audio = std::move(held);
    finished = true;
    return {};
}

// The track's last steps; then, with a spill folder, its audio leaves
// memory, except a render's only track: it is placed as soon as it is
// loaded, so a file would only copy it once more, and memory holds no other
// track.
void finish_track(const TrackSpec& track, Loaded& loaded, const std::optional<std::filesystem::path>& spill_dir,
                  bool only) {
    trim_audio(loaded.audio, track.trim_start, track.trim_len);
    std::tie(loaded.fade_in, loaded.fade_out) = apply_fades(loaded.audio, track.fade_in, track.fade_out);
    if (spill_dir) {
        loaded.kept = std::make_shared<const KeptAudio>(only ? KeptAudio::held(std::move(loaded.audio))
                                                             : KeptAudio::keep(std::move(loaded.audio), *spill_dir));
        loaded.audio = Audio{};
    }
}

// Tracks read and converted at once: each holds its source and its
// converted copy whole until the copy goes into a file. Two always may;
// more only while the memory all of them hold stays within a budget, so
// that short tracks do not wait for each other's reading.
constexpr std::size_t kReadingAtOnce = 2;
constexpr std::uint64_t kReadingBudgetBytes = std::uint64_t{256} << 20;

// About the memory reading the track's file holds: its samples as floats,
// twice (the source and its converted copy). A file that cannot be opened
// here counts as over the budget; its reading gives the error.
std::uint64_t reading_weight(const TrackSpec& track) {
    auto reader = WavReader::open(track.path);
    if (!reader)
        return kReadingBudgetBytes + 1;
    const WavHeader& h = reader->header();
    const std::uint64_t samples = h.data_bytes / std::max<std::uint64_t>(h.container_bytes(), 1);
    return samples > kReadingBudgetBytes ? kReadingBudgetBytes + 1 : 2 * samples * sizeof(float);
}

// Each track's chain_key(), worked out by whichever asks first, the model
// warmer or the track's loading: it reads the whole source file. A key whose
// working-out threw is worked out again by the next to ask.
class TrackKeys {
public:
    explicit TrackKeys(const RenderRequest& request) : request_(request), slots_(request.tracks.size()) {}

    std::optional<std::string> get(std::size_t i) {
        Slot& slot = slots_[i];
        std::lock_guard guard(slot.lock);
        if (!slot.made) {
            slot.key = chain_key(request_, request_.tracks[i]);
            slot.made = true;
        }
        return slot.key;
    }

private:
    struct Slot {
        std::mutex lock;
        bool made = false;
        std::optional<std::string> key;
    };
    const RenderRequest& request_;
    std::vector<Slot> slots_;
};

// The model made ready on a thread of its own while the tracks are read, for
// the channel counts of the tracks whose clean-up will run the networks
// (neither their chain nor their clean-up in the cache): their chains then
// find the networks' plans made. Making them ahead only saves time: when it
// fails, or its thread cannot start, each chain makes its own as it would
// without it.
class ModelWarmer {
public:
    ModelWarmer(const RenderRequest& request, TrackKeys& keys, const std::function<void(std::uint32_t)>& prepare) {
        if (std::none_of(request.tracks.begin(), request.tracks.end(), [](const TrackSpec& t) { return cleans(t); }))
            return;
        try {
            thread_ = std::thread([&request, &keys, prepare] {
                try {
                    std::set<std::uint32_t> made;
                    for (std::size_t i = 0; i < request.tracks.size(); ++i) {
                        const TrackSpec& track = request.tracks[i];
                        const auto channels = cleans(track) ? cleaned_channels(request, keys, i) : std::nullopt;
                        if (!channels || !made.insert(*channels).second)
                            continue;
                        if (prepare)
                            prepare(*channels);
                        else
                            denoise::prepare_carried(*channels);
                    }
                } catch (...) {
                    // What is not made here, the chains make.
                }
            });
        } catch (const std::system_error&) {
        }
    }
    ~ModelWarmer() {
        if (thread_.joinable())
            thread_.join();
    }
    ModelWarmer(const ModelWarmer&) = delete;
    ModelWarmer& operator=(const ModelWarmer&) = delete;

private:
    static bool cleans(const TrackSpec& track) {
        return track.chain && chain::runs(*track.chain, track.role) &&
               chain::resolve(*track.chain, track.role).clean != CleanMode::Off;
    }
    // The channels track i's clean-up will run on; none when the cache holds
    // its result or the file cannot be read (its reading says why).
    static std::optional<std::uint32_t> cleaned_channels(const RenderRequest& request, TrackKeys& keys,
                                                         std::size_t i) {
        const TrackSpec& track = request.tracks[i];
        if (const auto key = keys.get(i)) {
            const ChainSpec e = chain::resolve(*track.chain, track.role);
            std::error_code ec;
            for (const std::string& entry : {chain::whole_chain_key(*key, e), chain::denoise_key(*key, e)})
                if (std::filesystem::exists(std::filesystem::path(*request.cache_dir) /
                                                (chain::entry_name(entry) + ".json"),
                                            ec))
                    return std::nullopt;
        }
        if (track.channel)
            return track.channel_r ? 2u : 1u;
        auto reader = WavReader::open(track.path);
        if (!reader || reader->header().channels == 0)
            return std::nullopt;
        return reader->header().channels;
    }

    std::thread thread_;
};

// Loads every track, each on a worker once one is free: reading, resampling
// and its chain, so that several tracks load at once. Reading starts in
// request order, a few tracks at a time; the progress events and the hand-
// over to the chains follow request order, as when one thread read every
// track before handing its chain over. The outcome is that of loading the
// tracks one after another: the first failure in that order is the one
// returned, once every running job has stopped, and tracks after it are told
// to stop and give no more events. Two tracks with the same cache key run
// their chains one after the other, in request order, so the later one finds
// what the earlier one stored.
Result<std::vector<Loaded>> load_tracks(const RenderRequest& request, SelCache& sources, const CancelToken& cancel,
                                        const ProgressFn& progress, const RenderOptions& options) {
    const std::size_t count = request.tracks.size();
    std::vector<Loaded> loaded(count);
    std::vector<std::optional<EngineError>> errors(count);
    std::vector<std::exception_ptr> thrown(count);
    std::vector<std::optional<std::string>> keys(count);
    TrackKeys track_keys(request); // shared with the model warmer
    std::vector<std::optional<std::size_t>> after(count); // an earlier track with the same key
    std::vector<CancelToken> stops;
    stops.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        stops.push_back(cancel.child());

    std::mutex lock;
    std::condition_variable changed;
    std::shared_mutex sources_lock;
    std::vector<bool> done(count, false);
    std::size_t first_failed = count;
    std::size_t next_reader = 0; // the next track to start reading
    std::size_t reading = 0;
    std::uint64_t reading_bytes = 0; // the reading_weight() of the tracks being read
    std::size_t turn = 0; // the track whose events come next
    const auto failed_before = [&](std::size_t i) {
        std::lock_guard guard(lock);
        return first_failed < i;
    };
    const auto fail = [&](std::size_t i) {
        std::lock_guard guard(lock);
        first_failed = std::min(first_failed, i);
        for (std::size_t j = i + 1; j < count; ++j)
            stops[j].cancel();
        changed.notify_all();
    };
    const auto finish = [&](std::size_t i) {
        std::lock_guard guard(lock);
        done[i] = true;
        changed.notify_all();
    };
    const auto pass_turn = [&](std::size_t i) {
        std::lock_guard guard(lock);
        turn = i + 1;
        changed.notify_all();
    };

    std::map<std::string, std::size_t> last_with_key;
    std::map<std::string, std::size_t> last_reader; // of each source file
    for (std::size_t i = 0; i < count; ++i)
        last_reader[request.tracks[i].path] = i;

    // Track i on a worker; false when it ends before its chain.
    const auto load = [&](std::size_t i) {
        const TrackSpec& track = request.tracks[i];
        const std::uint64_t weight = reading_weight(track);
        const auto may_read = [&] {
            return reading < kReadingAtOnce || reading_bytes + weight <= kReadingBudgetBytes;
        };
        {
            std::unique_lock guard(lock);
            changed.wait(guard, [&] { return first_failed < i || (next_reader == i && may_read()); });
            if (first_failed < i)
                return false;
            ++next_reader;
            ++reading;
            reading_bytes += weight;
            changed.notify_all();
        }
        std::vector<const char*> phases;
        auto read = read_track(request, i, sources, sources_lock, stops[i], phases);
        // Waiting for a worker and read by its chain a window at a time, the
        // converted track need not stay in memory.
        if (read && track.chain && options.spill_dir && count > 1 && chain::runs(*track.chain, track.role)) {
            read->input = std::make_shared<const KeptAudio>(KeptAudio::keep(std::move(read->audio), *options.spill_dir));
            read->audio = Audio{};
        }
        {
            std::unique_lock guard(lock);
            --reading;
            reading_bytes -= weight;
            changed.notify_all();
            changed.wait(guard, [&] { return first_failed < i || turn == i; });
            if (first_failed < i)
                return false;
        }
        for (const char* phase : phases)
            progress(ProgressTrack{i, track.id, phase});
        if (!read) {
            errors[i] = std::move(read).error();
            fail(i);
            return false;
        }
        loaded[i] = std::move(*read);
        if (last_reader[track.path] == i) {
            std::unique_lock guard(sources_lock);
            sources.release(track.path);
        }
        if (!track.chain) {
            finish_track(track, loaded[i], options.spill_dir, count == 1);
            pass_turn(i);
            return false;
        }
        progress(ProgressTrack{i, track.id, "chain"});
        keys[i] = track_keys.get(i);
        if (keys[i]) {
            auto [it, fresh] = last_with_key.try_emplace(*keys[i], i);
            if (!fresh)
                after[i] = std::exchange(it->second, i);
        }
        pass_turn(i);
        return true;
    };

    const ModelWarmer warmer(request, track_keys, options.prepare_model);
    Workers workers(options.workers > 0 ? options.workers : usable_cores()); // after everything its jobs use: it waits for them first
    for (std::size_t i = 0; i < count && !failed_before(i); ++i) {
        workers.run([] {}, [&, i] {
            try {
                if (!load(i)) {
                    finish(i);
                    return;
                }
                if (stops[i].is_cancelled()) {
                    errors[i] = EngineError::cancelled();
                    fail(i);
                    finish(i);
                    return;
                }
                if (after[i]) {
                    std::unique_lock guard(lock);
                    changed.wait(guard, [&] { return done[*after[i]]; });
                }
                const TrackSpec& mine = request.tracks[i];
                bool finished = false;
                if (auto status = run_chain(request, mine, keys[i], loaded[i], stops[i], options.spill_dir,
                                            count == 1, finished);
                    !status) {
                    errors[i] = std::move(status).error();
                    fail(i);
                } else if (!finished) {
                    finish_track(mine, loaded[i], options.spill_dir, count == 1);
                }
            } catch (...) {
                thrown[i] = std::current_exception();
                fail(i);
                // Tracks after it wait for their turn no more.
            }
            finish(i);
        });
    }
    workers.wait_all();

    for (std::size_t i = 0; i < count; ++i) {
        if (thrown[i])
            std::rethrow_exception(thrown[i]);
        if (errors[i])
            return std::move(*errors[i]);
    }
    return loaded;
}

Result<Interval> choose_interval(const RenderRequest& request, const std::vector<Loaded>& loaded) {
    std::vector<std::uint64_t> lengths;
    lengths.reserve(loaded.size());
    for (const Loaded& item : loaded)
        lengths.push_back(item.frames());
    auto bounds = interval_bounds(request, lengths);
    if (!bounds)
        return std::move(bounds).error();
    const auto [start, end] = *bounds;
    if (end - start > Wide(UINT64_MAX))
        return too_long(end - start);
    return Interval{static_cast<std::int64_t>(start), static_cast<std::uint64_t>(end - start),
                    !request.interval_start.has_value()};
}

// The mix begun with the first track placed: silence plus the track, made
// in one pass over fresh memory rather than cleared first and added to.
Result<Audio> mix_starting_with(const PlacedTrack& where, float gain, std::uint64_t length) {
    constexpr std::size_t kBlock = 16384;
    try {
        Audio mix = stereo_room(length);
        for (auto& channel : mix.channels)
            channel.resize(where.count > 0 ? where.dst : static_cast<std::size_t>(length));
        if (where.count > 0) {
            const float sides[2] = {where.left_gain, where.right_gain};
            std::vector<float> block(kBlock);
            const bool read = where.audio->read(
                where.src, where.count, kPlaceWindowFrames,
                [&](std::size_t, std::span<const std::span<const float>> channels) {
                    for (std::size_t c = 0; c < 2; ++c) {
                        const std::span<const float> in = channels[channels.size() > 1 ? c : 0];
                        for (std::size_t at = 0; at < in.size(); at += kBlock) {
                            const std::size_t n = std::min(kBlock, in.size() - at);
                            std::fill(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n), 0.0f);
                            place_side(nullptr, in.data() + at, gain, sides[c], n, block.data());
                            mix.channels[c].insert(mix.channels[c].end(), block.begin(),
                                                   block.begin() + static_cast<std::ptrdiff_t>(n));
                        }
                    }
                });
            if (!read)
                return EngineError::from_errno(errno);
            for (auto& channel : mix.channels)
                channel.resize(static_cast<std::size_t>(length));
        }
        return mix;
    } catch (const std::bad_alloc&) {
        return too_long(length);
    } catch (const std::length_error&) {
        return too_long(length);
    }
}

// Places the track with `gain` into `stem` and/or `mix`, from its kept audio
// when it has one, else from `audio`.
Status place_track(const PlacedTrack& where, const Audio& audio, float gain, Audio* stem, Audio* mix) {
    if (where.count == 0)
        return {};
    if (!where.audio) {
        if (stem) {
            place(*stem, audio, gain, where.left_gain, where.right_gain, where.dst, where.src, where.count, mix);
        } else {
            for (std::size_t c = 0; c < 2; ++c)
                place_side(nullptr, audio.channels[audio.channels.size() > 1 ? c : 0].data() + where.src, gain,
                           c == 0 ? where.left_gain : where.right_gain, where.count,
                           mix->channels[c].data() + where.dst);
        }
        return {};
    }
    const float sides[2] = {where.left_gain, where.right_gain};
    const bool read = where.audio->read(
        where.src, where.count, kPlaceWindowFrames,
        [&](std::size_t offset, std::span<const std::span<const float>> channels) {
            const std::size_t at = where.dst + offset;
            for (std::size_t c = 0; c < 2; ++c)
                place_side(stem ? stem->channels[c].data() + at : nullptr,
                           channels[channels.size() > 1 ? c : 0].data(), gain, sides[c], channels[0].size(),
                           mix ? mix->channels[c].data() + at : nullptr);
        });
    if (!read)
        return EngineError::from_errno(errno);
    return {};
}

std::string signed_3(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%+.3f", value);
    return text;
}

// The frames of [a, b) that `track` covers, [from, to); empty at b when it
// covers none.
struct Covered {
    std::size_t from, to;
};

Covered covered(const PlacedTrack& track, std::size_t a, std::size_t b) {
    if (track.count == 0)
        return {b, b};
    return {std::clamp(track.dst, a, b), std::clamp(track.dst + track.count, a, b)};
}

// Adds frames [a, b) of the track's stem to `bus` the way a stem made whole,
// multiplied by its balance gain and then by `curve` where given, and summed
// would be: outside the track its zeros are multiplied too.
Status add_stem(const PlacedTrack& where, float gain, const std::optional<float>& balance, const float* curve,
                master::Channels& bus, std::size_t a, std::size_t b) {
    const bool scaled = balance || curve;
    const Covered span = covered(where, a, b);
    const std::size_t from = span.from, to = span.to;
    if (scaled) {
        const auto zeros = [&](std::size_t first, std::size_t last) {
            for (auto& channel : bus)
                for (std::size_t k = first; k < last; ++k) {
                    float v = 0.0f;
                    if (balance)
                        v *= *balance;
                    if (curve)
                        v *= curve[k];
                    channel[k] += v;
                }
        };
        zeros(a, from);
        zeros(to, b);
    }
    if (from == to)
        return {};
    const float sides[2] = {where.left_gain, where.right_gain};
    std::vector<float> block(scaled ? kPlaceWindowFrames : 0);
    const bool read = where.audio->read(
        where.src + (from - where.dst), to - from, kPlaceWindowFrames,
        [&](std::size_t offset, std::span<const std::span<const float>> channels) {
            const std::size_t at = from + offset, count = channels[0].size();
            for (std::size_t c = 0; c < 2; ++c) {
                const float* in = channels[channels.size() > 1 ? c : 0].data();
                float* sum = bus[c].data() + at;
                if (!scaled) {
                    place_side(nullptr, in, gain, sides[c], count, sum);
                    continue;
                }
                place_side(block.data(), in, gain, sides[c], count, nullptr);
                for (std::size_t k = 0; k < count; ++k) {
                    float v = block[k];
                    if (balance)
                        v *= *balance;
                    if (curve)
                        v *= curve[at + k];
                    sum[k] += v;
                }
            }
        });
    if (!read)
        return EngineError::from_errno(errno);
    return {};
}

// The master bus over the stems in memory, changed in place; hands back the
// new mix.
Result<MasterReport> run_master_bus(const MasterSpec& spec, const std::vector<Role>& roles, Stems& stems, Audio& mix,
                                    const CancelToken& cancel) {
    auto out = master::apply(spec, roles, stems, cancel);
    if (!out)
        return std::move(out).error();
    mix.channels = std::move(out->mix);
    return std::move(out->report);
}

// The master bus over placed tracks: their stems are made again for every
// bus it measures, and what it did to them is kept in `output`.
Result<MasterReport> run_master_placed(const MasterSpec& spec, const std::vector<Role>& roles, RenderOutput& output,
                                       const CancelToken& cancel, const std::optional<std::filesystem::path>& dir) {
    const master::SumStems sum = [&](master::Channels& bus, const std::vector<bool>& take,
                                     const master::StemScale& scale) -> Status {
        // Runs of frames on every thread: each frame adds the stems in
        // request order, whatever the runs.
        const std::size_t n = bus.empty() ? 0 : bus.front().size();
        const std::size_t runs = (n + kPlaceWindowFrames - 1) / kPlaceWindowFrames;
        std::vector<Status> made(runs);
        parallel_for(runs, [&](std::size_t run) {
            const std::size_t a = run * kPlaceWindowFrames, b = std::min(n, a + kPlaceWindowFrames);
            for (auto& channel : bus)
                std::fill(channel.begin() + static_cast<std::ptrdiff_t>(a),
                          channel.begin() + static_cast<std::ptrdiff_t>(b), 0.0f);
            for (std::size_t i = 0; i < output.placed.size() && made[run]; ++i) {
                if (!take[i])
                    continue;
                const PlacedTrack& where = output.placed[i];
                const float* curve = scale.ducked[i] ? scale.curve.data() : nullptr;
                made[run] = add_stem(where, where.muted ? 0.0f : where.gain, scale.balance[i], curve, bus, a, b);
            }
        });
        for (Status& status : made)
            ZUVO_TRY(status);
        return {};
    };
    auto out = master::apply_placed(spec, roles, output.mix.channels, sum, cancel, dir);
    if (!out)
        return std::move(out).error();
    output.stem_gains = std::move(out->gains);
    return std::move(out->report);
}

} // namespace

Result<RenderOutput> render(const RenderRequest& request, const CancelToken& cancel, const ProgressFn& progress,
                            const RenderOptions& options) {
    if (request.contract != kContractTag)
        return EngineError::make(ErrorCode::E_SPEC, "contract necunoscut: " + request.contract + " (așteptat " +
                                                        std::string(kContractTag) + ")");
    if (request.tracks.empty())
        return EngineError::make(ErrorCode::E_SPEC, "nicio pistă");
    const std::size_t count = request.tracks.size();
    progress(ProgressStarted{count});

    auto sources = SelCache::make(request.tracks, cancel);
    if (!sources)
        return std::move(sources).error();
    auto tracks = load_tracks(request, *sources, cancel, progress, options);
    if (!tracks)
        return std::move(tracks).error();
    std::vector<Loaded> loaded = std::move(*tracks);
    sources = SelCache{};

    auto chosen = choose_interval(request, loaded);
    if (!chosen)
        return std::move(chosen).error();
    const Interval interval = *chosen;
    const Wide S = interval.start, L = interval.length, E = S + L;
    std::size_t muted_count = std::count_if(request.tracks.begin(), request.tracks.end(),
                                            [](const TrackSpec& t) { return t.mute; });
    // Stems made on demand need the mix and one stem at a time in memory;
    // the master bus holds two gains per frame besides.
    const bool stems_on_demand = options.spill_dir.has_value();
    const bool mastered = request.master && request.master->enabled;
    ZUVO_TRY(check_fits(interval.length, stems_on_demand ? (mastered ? 3 : 2) : 1 + count + muted_count));

    RenderOutput out;
    RenderReport& report = out.report;
    report.interval_start = interval.start;
    report.interval_samples = interval.length;
    report.interval_defaulted_to_union = interval.defaulted_to_union;
    report.duration_seconds = static_cast<double>(interval.length) / 48000.0;
    if (!stems_on_demand) {
        auto mix = stereo_silence(interval.length);
        if (!mix)
            return std::move(mix).error();
        out.mix = std::move(*mix);
    }

    for (std::size_t i = 0; i < count; ++i) {
        const TrackSpec& track = request.tracks[i];
        Loaded& item = loaded[i];
        if (cancel.is_cancelled())
            return EngineError::cancelled();
        progress(ProgressTrack{i, track.id, "place"});

        const Wide p = track.start_sample;
        const Wide n = item.frames();
        const Wide head = std::clamp<Wide>(S - p, 0, n);
        const Wide tail = std::clamp<Wide>(p + n - E, 0, n);
        const Wide from = std::max(p, S), to = std::min(p + n, E);
        const Wide placed = to > from ? to - from : 0;

        const float g = std::pow(10.0f, track.gain_db / 20.0f);
        const float effective = track.mute ? 0.0f : g;
        const auto [left, right] = pan_gains(track.pan);

        const auto dst = static_cast<std::size_t>(from - S), src = static_cast<std::size_t>(from - p);
        const PlacedTrack where{track.id, item.kept, g,   track.mute, left, right,
                                dst,      src,       static_cast<std::size_t>(placed)};
        std::optional<Audio> stem;
        if (stems_on_demand && i == 0) {
            auto mix = mix_starting_with(where, effective, interval.length);
            if (!mix)
                return std::move(mix).error();
            out.mix = std::move(*mix);
            out.placed.push_back(where);
        } else if (stems_on_demand) {
            ZUVO_TRY(place_track(where, item.audio, effective, nullptr, &out.mix));
            out.placed.push_back(where);
        } else {
            auto made = stereo_silence(interval.length);
            if (!made)
                return std::move(made).error();
            ZUVO_TRY(place_track(where, item.audio, effective, &*made, &out.mix));
            stem = std::move(*made);
            if (track.mute) {
                auto copy = stereo_silence(interval.length);
                if (!copy)
                    return std::move(copy).error();
                ZUVO_TRY(place_track(where, item.audio, g, &*copy, nullptr));
                out.muted.emplace_back(track.id, std::move(*copy));
            }
        }

        if (head != 0 || tail != 0)
            report.warnings.push_back("pista " + track.id + ": " + std::to_string(static_cast<std::uint64_t>(head)) +
                                      " eșantioane înainte și " + std::to_string(static_cast<std::uint64_t>(tail)) +
                                      " după interval nu intră în mix");
        if (placed == 0)
            report.warnings.push_back("pista " + track.id + ": nu se suprapune cu intervalul");
        if (item.length_adjust >= 2 || item.length_adjust <= -2)
            report.warnings.push_back("pista " + track.id + ": ajustare de lungime neașteptată (" +
                                      std::to_string(item.length_adjust) + " eșantioane)");
        if (!item.within_target)
            report.warnings.push_back("pista " + track.id + ": eroare de aliniere la conversie " +
                                      signed_3(item.residual) + " eșantioane (peste ținta de calibrare)");

        TrackReport t;
        t.id = track.id;
        t.role = track.role;
        t.source_rate = item.source_rate;
        t.source_channels = item.source_channels;
        t.source_channel = track.channel;
        t.source_channel_r = track.channel_r;
        t.source_frames = item.source_frames;
        t.resampled_frames = static_cast<std::uint64_t>(n);
        t.resampler_delay_compensated = item.delay_compensated;
        t.length_adjust = item.length_adjust;
        t.alignment_residual_samples = item.residual;
        t.placed_at = track.start_sample;
        t.clipped_head = static_cast<std::uint64_t>(head);
        t.clipped_tail = static_cast<std::uint64_t>(tail);
        t.padded_silence = static_cast<std::uint64_t>(L - placed);
        t.fade_in = item.fade_in;
        t.fade_out = item.fade_out;
        t.chain = std::move(item.chain);
        report.tracks.push_back(std::move(t));
        if (stem)
            out.stems.emplace_back(track.id, std::move(*stem));
        item.audio = Audio{}; // placed: its memory is no longer needed
        if (!stems_on_demand)
            item.kept.reset();
    }

    if (!all_finite(out.mix.channels))
        return EngineError::make(ErrorCode::E_RESAMPLE, "valori non-finite în mix");

    if (mastered) {
        progress(ProgressTrack{count, "master", "master"});
        std::vector<Role> roles;
        for (const auto& track : request.tracks)
            roles.push_back(track.role);
        auto master = stems_on_demand
                          ? run_master_placed(*request.master, roles, out, cancel, options.spill_dir)
                          : run_master_bus(*request.master, roles, out.stems, out.mix, cancel);
        if (!master)
            return std::move(master).error();
        for (const auto& channel : out.mix.channels)
            if (channel.size() != interval.length)
                return EngineError::make(ErrorCode::E_RESAMPLE, "lungimea mixului s-a schimbat în master");
        for (const auto& warning : master->warnings)
            report.warnings.push_back("master: " + warning);
        report.master = std::move(*master);
    }

    // The master bus has just measured its output, which is now the mix.
    report.mix_levels = report.master ? report.master->after : loudness::measure_levels(out.mix.channels);
    progress(ProgressFinished{interval.length});
    return out;
}

Status for_each_stem(const RenderOutput& output, bool audible, const StemFn& use) {
    return for_each_stem_kind(output, !audible, audible,
                              [&](const std::string& id, const Audio& stem, StemKind) { return use(id, stem); });
}

Status for_each_stem_kind(const RenderOutput& output, bool silent, bool audible, const StemKindFn& use) {
    if (output.placed.empty()) {
        for (const auto& [id, written] : output.stems) {
            const auto copy = std::find_if(output.muted.begin(), output.muted.end(),
                                           [&](const auto& m) { return m.first == id; });
            if (copy == output.muted.end()) {
                if (silent || audible)
                    ZUVO_TRY(use(id, written, StemKind::Both));
                continue;
            }
            if (silent)
                ZUVO_TRY(use(id, written, StemKind::Silent));
            if (audible)
                ZUVO_TRY(use(id, copy->second, StemKind::Audible));
        }
        return {};
    }
    // One buffer for every stem: a stem covers its placed range whole, so
    // only the rest is cleared for the next one, and no fresh pages are
    // touched after the first.
    std::optional<Audio> stem;
    // Makes in `stem` the stem of `track` from `source`, placed at a gain of
    // 0 when `quiet`, with the master bus's gains when `gained`.
    const auto make = [&](const PlacedTrack& track, const PlacedTrack& source, bool quiet, bool gained) -> Status {
        const bool fresh = !stem;
        if (!stem) {
            auto made = stereo_silence(output.report.interval_samples);
            if (!made)
                return std::move(made).error();
            stem = std::move(*made);
        }
        // Runs of frames on every thread, each made whole on its own.
        const std::size_t n = output.report.interval_samples;
        const std::size_t runs = (n + kPlaceWindowFrames - 1) / kPlaceWindowFrames;
        std::vector<Status> made(runs);
        parallel_for(runs, [&](std::size_t run) {
            const std::size_t a = run * kPlaceWindowFrames, b = std::min(n, a + kPlaceWindowFrames);
            const Covered span = covered(source, a, b);
            const std::size_t from = span.from, to = span.to;
            if (!fresh) {
                for (auto& channel : stem->channels) {
                    std::fill(channel.begin() + static_cast<std::ptrdiff_t>(a),
                              channel.begin() + static_cast<std::ptrdiff_t>(from), 0.0f);
                    std::fill(channel.begin() + static_cast<std::ptrdiff_t>(to),
                              channel.begin() + static_cast<std::ptrdiff_t>(b), 0.0f);
                }
            }
            PlacedTrack part = source;
            part.src = source.src + (from - std::min(from, source.dst));
            part.dst = from;
            part.count = to - from;
            made[run] = place_track(part, Audio{}, quiet ? 0.0f : source.gain, &*stem, nullptr);
            if (made[run] && gained)
                made[run] = master::apply_gains(*output.stem_gains,
                                                static_cast<std::size_t>(&track - output.placed.data()),
                                                stem->channels, a, b);
        });
        for (Status& status : made)
            ZUVO_TRY(status);
        return {};
    };
    const bool gains = output.stem_gains.has_value();
    for (const PlacedTrack& track : output.placed) {
        const auto copy = std::find_if(output.placed.begin(), output.placed.end(),
                                       [&](const PlacedTrack& t) { return t.id == track.id && t.muted; });
        const PlacedTrack& heard = copy != output.placed.end() ? *copy : track;
        if (&heard == &track && !track.muted) {
            if (silent || audible) {
                ZUVO_TRY(make(track, track, false, gains));
                ZUVO_TRY(use(track.id, *stem, StemKind::Both));
            }
            continue;
        }
        // A muted track is silent in its stem; what it would contribute is
        // its stem before the master bus.
        if (silent) {
            ZUVO_TRY(make(track, track, track.muted, gains));
            ZUVO_TRY(use(track.id, *stem, StemKind::Silent));
        }
        if (audible) {
            ZUVO_TRY(make(track, heard, false, gains && !heard.muted));
            ZUVO_TRY(use(track.id, *stem, StemKind::Audible));
        }
    }
    return {};
}

std::vector<std::string> muted_ids(const RenderOutput& output) {
    std::vector<std::string> ids;
    for (const auto& [id, audio] : output.muted)
        ids.push_back(id);
    for (const PlacedTrack& track : output.placed)
        if (track.muted)
            ids.push_back(track.id);
    return ids;
}

} // namespace zuvo
