#include "core/track_loading.h"

#include "core/chain.h"
#include "core/chain_cache.h"
#include "core/denoise.h"
#include "core/placement.h"
#include "core/resample.h"
#include "core/wav_reader.h"
#include "core/workers.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <system_error>
#include <thread>

namespace zuvo {

namespace {

// The key of the audio the chain runs over: the source's, and its window.
std::optional<std::string> chain_key(const RenderRequest& request, const TrackSpec& track,
                                     const std::optional<TrackSpan>& span) {
    if (!request.cache_dir || !track.chain->enabled)
        return std::nullopt;
    auto key = chain::source_key(track);
    if (key && span)
        key->append(window_key(*span));
    return key;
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
        return sources.get(index, track);
    }();
    if (!read)
        return std::move(read).error();
    Loaded loaded;
    loaded.source_rate = read->audio.rate;
    loaded.source_channels = read->file_channels;
    loaded.source_frames = read->file_frames;
    const std::optional<TrackSpan>& span = sources.span(index);
    loaded.trim_start = track.trim_start - (span ? span->window.first : 0);
    loaded.trim_len = track.trim_len;

    phases.push_back("resample");
    auto converted = convert_read(std::move(*read), span);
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
    const std::size_t drop = static_cast<std::size_t>(std::min<std::uint64_t>(loaded.trim_start, n));
    const std::size_t kept_frames =
        loaded.trim_len ? static_cast<std::size_t>(std::min<std::uint64_t>(*loaded.trim_len, n - drop)) : n - drop;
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
    trim_audio(loaded.audio, loaded.trim_start, loaded.trim_len);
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

// About the memory reading the track holds: the samples of its source
// frames as floats, and its converted window. A track without a span (its
// file cannot be read) counts as over the budget; its reading gives the
// error.
std::uint64_t reading_weight(const std::optional<TrackSpan>& span, std::size_t channels) {
    if (!span)
        return kReadingBudgetBytes + 1;
    const std::uint64_t samples = (span->read.count + span->window.count) * channels;
    return samples > kReadingBudgetBytes ? kReadingBudgetBytes + 1 : samples * sizeof(float);
}

// Each track's chain_key(), worked out by whichever asks first, the model
// warmer or the track's loading: it reads the whole source file. A key whose
// working-out threw is worked out again by the next to ask.
class TrackKeys {
public:
    TrackKeys(const RenderRequest& request, const SelCache& sources)
        : request_(request), sources_(sources), slots_(request.tracks.size()) {}

    std::optional<std::string> get(std::size_t i) {
        Slot& slot = slots_[i];
        std::lock_guard guard(slot.lock);
        if (!slot.made) {
            slot.key = chain_key(request_, request_.tracks[i], sources_.span(i));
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
    const SelCache& sources_;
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

} // namespace

Result<std::vector<Loaded>> load_tracks(const RenderRequest& request, SelCache& sources, const CancelToken& cancel,
                                        const ProgressFn& progress, const RenderOptions& options) {
    const std::size_t count = request.tracks.size();
    std::vector<Loaded> loaded(count);
    std::vector<std::optional<EngineError>> errors(count);
    std::vector<std::exception_ptr> thrown(count);
    std::vector<std::optional<std::string>> keys(count);
    TrackKeys track_keys(request, sources); // shared with the model warmer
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

    // Track i on a worker; false when it ends before its chain.
    const auto load = [&](std::size_t i) {
        const TrackSpec& track = request.tracks[i];
        const std::uint64_t weight =
            reading_weight(sources.span(i), track.channel ? (track.channel_r ? 2 : 1) : 2);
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
        {
            std::unique_lock guard(sources_lock);
            sources.done(i);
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
            return std::move(*errors[i]).of_track(request.tracks[i].id);
    }
    return loaded;
}

} // namespace zuvo
