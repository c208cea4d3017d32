#include "core/track_loading.h"

#include "core/chain.h"
#include "core/chain_cache.h"
#include "core/denoise.h"
#include "core/placement.h"
#include "core/resample.h"
#include "core/wav_reader.h"
#include "core/track_reading.h"
#include "core/workers.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>

namespace zuvo {

namespace {

// Each track's cache key, the key of the audio its chain runs over (its
// source's), worked out by whichever asks first, the model warmer or the
// track's loading; none without a cache or with the chain off. A file's
// fingerprint reads it whole, so each file is read once for all the tracks
// cut from it. A key or fingerprint whose working-out threw is worked out
// again by the next to ask.
class TrackKeys {
public:
    explicit TrackKeys(const RenderRequest& request) : request_(request), slots_(request.tracks.size()) {
        std::map<std::string, std::size_t> files;
        for (const TrackSpec& track : request.tracks)
            file_of_.push_back(files.try_emplace(track.path, files.size()).first->second);
        fingerprints_ = std::vector<Slot>(files.size());
    }

    std::optional<std::string> get(std::size_t i) {
        const TrackSpec& track = request_.tracks[i];
        Slot& slot = slots_[i];
        std::lock_guard guard(slot.lock);
        if (!slot.made) {
            if (request_.cache_dir && track.chain->enabled) {
                const std::optional<std::string> fingerprint = fingerprint_of(i);
                if (fingerprint)
                    slot.value = chain::source_key(track, *fingerprint);
            }
            slot.made = true;
        }
        return slot.value;
    }

private:
    struct Slot {
        std::mutex lock;
        bool made = false;
        std::optional<std::string> value;
    };
    std::optional<std::string> fingerprint_of(std::size_t i) {
        Slot& slot = fingerprints_[file_of_[i]];
        std::lock_guard guard(slot.lock);
        if (!slot.made) {
            auto hash = chain::file_hash(request_.tracks[i].path);
            if (hash)
                slot.value = std::move(*hash);
            slot.made = true;
        }
        return slot.value;
    }

    const RenderRequest& request_;
    std::vector<Slot> slots_;
    std::vector<std::size_t> file_of_; // each track's file among fingerprints_
    std::vector<Slot> fingerprints_;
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

// How much of the tracks' work is done, by the frames their sources have
// given: a track with a chain weighs its whole source, a shared reading its
// window (counted on its first track). Told in whole percents from the
// moment the first track begins, as it grows, until a failure.
class WorkMeter {
public:
    WorkMeter(std::vector<std::uint64_t> weights, ProgressFn said)
        : weights_(std::move(weights)), done_(weights_.size(), 0), said_(std::move(said)) {
        for (std::uint64_t w : weights_)
            total_ += w;
    }

    // The work begins: 0 is told, once.
    void begin() {
        std::lock_guard guard(lock_);
        if (!begun_ && !stopped_)
            said_(ProgressWork{0});
        begun_ = true;
    }

    void add(std::size_t i, std::uint64_t frames) {
        std::lock_guard guard(lock_);
        advance(i, done_[i] + std::min(frames, weights_[i] - done_[i]));
    }
    void finish(std::size_t i) {
        std::lock_guard guard(lock_);
        advance(i, weights_[i]);
    }
    // After a failure nothing more is told.
    void stop() {
        std::lock_guard guard(lock_);
        stopped_ = true;
    }

private:
    void advance(std::size_t i, std::uint64_t to) {
        sum_ += to - done_[i];
        done_[i] = to;
        const std::uint64_t percent =
            total_ == 0 ? 100 : static_cast<std::uint64_t>((unsigned __int128)sum_ * 100 / total_);
        if (percent > percent_ && begun_ && !stopped_) {
            percent_ = percent;
            said_(ProgressWork{percent});
        }
    }

    std::mutex lock_;
    std::vector<std::uint64_t> weights_, done_;
    std::uint64_t total_ = 0, sum_ = 0, percent_ = 0;
    bool begun_ = false, stopped_ = false;
    ProgressFn said_;
};

} // namespace

Result<std::vector<Loaded>> load_tracks(const RenderRequest& request, const CancelToken& cancel,
                                        const ProgressFn& told, const RenderOptions& options) {
    const std::size_t count = request.tracks.size();
    auto spans = track_spans(request.tracks, true);
    if (!spans)
        return std::move(spans).error();
    const std::vector<SharedReading> readings = plan_readings(request, *spans);
    std::vector<std::optional<std::size_t>> reading_of(count);
    std::vector<std::uint64_t> weights(count, 0);
    for (std::size_t r = 0; r < readings.size(); ++r) {
        for (std::size_t i : readings[r].tracks)
            reading_of[i] = r;
        weights[readings[r].tracks.front()] = readings[r].window.count;
    }
    for (std::size_t i = 0; i < count; ++i)
        if (!reading_of[i] && (*spans)[i])
            weights[i] = (*spans)[i]->converted;
    // Events come from every worker: one at a time.
    std::mutex told_lock;
    const ProgressFn progress = [&](const Progress& event) {
        std::lock_guard guard(told_lock);
        told(event);
    };
    WorkMeter meter(std::move(weights), progress);
    std::vector<bool> reading_done(readings.size(), false);
    std::vector<Status> reading_status(readings.size());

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
    std::vector<bool> done(count, false);
    std::size_t first_failed = count;
    std::size_t next_reader = 0; // the next track to start reading
    std::size_t turn = 0; // the track whose events come next
    const auto failed_before = [&](std::size_t i) {
        std::lock_guard guard(lock);
        return first_failed < i;
    };
    const auto fail = [&](std::size_t i) {
        meter.stop();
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

    // Track i's reading: its shared reading, done by the first of its
    // tracks, or for a track with a chain its source's figures (the chain
    // reads it).
    const auto read = [&](std::size_t i) -> Status {
        const TrackSpec& track = request.tracks[i];
        if (!reading_of[i])
            return source_figures(track, loaded[i]);
        const std::size_t r = *reading_of[i];
        if (readings[r].tracks.front() == i) {
            const auto settle = [&](const Status& status) {
                std::lock_guard guard(lock);
                reading_done[r] = true;
                reading_status[r] = status;
                changed.notify_all();
            };
            Status status;
            try {
                status = read_shared(readings[r], request, *spans, loaded, options.spill_dir, stops[i],
                                     [&](std::uint64_t frames) { meter.add(i, frames); });
            } catch (...) {
                settle(EngineError::cancelled());
                throw;
            }
            meter.finish(i);
            settle(status);
            return status;
        }
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return reading_done[r]; });
        // A failed reading is its first track's failure, which comes first.
        return reading_status[r] ? Status{} : EngineError::cancelled();
    };

    // Track i on a worker; false when it ends before its chain.
    const auto load = [&](std::size_t i) {
        const TrackSpec& track = request.tracks[i];
        {
            std::unique_lock guard(lock);
            changed.wait(guard, [&] { return first_failed < i || next_reader == i; });
            if (first_failed < i)
                return false;
            ++next_reader;
            changed.notify_all();
        }
        const bool begun = !stops[i].is_cancelled();
        if (begun)
            meter.begin();
        Status status = begun ? read(i) : EngineError::cancelled();
        {
            std::unique_lock guard(lock);
            changed.wait(guard, [&] { return first_failed < i || turn == i; });
            if (first_failed < i)
                return false;
        }
        if (begun)
            progress(ProgressTrack{i, track.id, "read"});
        if (!status) {
            errors[i] = std::move(status).error();
            fail(i);
            return false;
        }
        progress(ProgressTrack{i, track.id, "resample"});
        if (track.chain)
            progress(ProgressTrack{i, track.id, "chain"});
        if (reading_of[i] || !chain_runs_on(track)) {
            if (track.chain && (track.chain->enabled || track.chain->preset))
                loaded[i].chain = ChainReport::bypass();
            pass_turn(i);
            return false;
        }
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
                if (auto status = run_chain(request, request.tracks[i], keys[i], loaded[i], stops[i],
                                            options.spill_dir, count == 1, denoise::carried_runners(),
                                            [&](std::uint64_t frames) { meter.add(i, frames); });
                    !status) {
                    errors[i] = std::move(status).error();
                    fail(i);
                } else {
                    meter.finish(i);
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
