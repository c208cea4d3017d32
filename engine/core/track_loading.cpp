#include "core/track_loading.h"

#include "core/chain.h"
#include "core/denoise.h"
#include "core/wav_reader.h"
#include "core/workers.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace zuvo {

namespace {

// The model made ready on a thread of its own while the tracks are read, for
// the channel counts of the tracks whose chains run the networks (neither
// their chain nor their clean-up in the cache): their chains then find the
// networks' plans made. Making them ahead only saves time: when it fails, or
// its thread cannot start, each chain makes its own as it would without it.
// It stops at the next track once `stop` is set.
class ModelWarmer {
public:
    ModelWarmer(const RenderPlan& plan, const LoadWork& work, const std::function<void(std::uint32_t)>& prepare,
                const CancelToken& stop) {
        std::vector<std::uint32_t> counts;
        for (std::size_t i = 0; i < plan.size(); ++i)
            if (const auto channels = cleaned_channels(plan, work, i);
                channels && std::find(counts.begin(), counts.end(), *channels) == counts.end())
                counts.push_back(*channels);
        if (counts.empty())
            return;
        try {
            thread_ = std::thread([counts, prepare, stop] {
                try {
                    for (std::size_t k = 0; k < counts.size() && !stop.is_cancelled(); ++k) {
                        if (prepare)
                            prepare(counts[k]);
                        else
                            denoise::prepare_carried(counts[k]);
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
    // The channels track i's clean-up will run on: none when it does not
    // run (its result or its clean-up in the cache) or the file cannot be
    // read (its reading says why).
    static std::optional<std::uint32_t> cleaned_channels(const RenderPlan& plan, const LoadWork& work,
                                                        std::size_t i) {
        const TrackSpec& track = plan.request().tracks[i];
        if (work.track(i).kind != LoadKind::Chain || chain::resolve(*track.chain, track.role).clean == CleanMode::Off)
            return std::nullopt;
        if (track.channel)
            return track.channel_r ? 2u : 1u;
        const std::optional<WavHeader>& header = plan.header(i);
        if (!header || header->channels == 0)
            return std::nullopt;
        return header->channels;
    }

    std::thread thread_;
};

// Tells the tracks' work as it is done, in the wall time it takes by the
// loading's plan: each frame a track tells costs its share of the track's
// units, up to those, and the sum is told as the wall time by which that
// much is done. Told from the moment the first track begins, until a
// failure.
class LoadMeter {
public:
    LoadMeter(const LoadWork& work, std::size_t tracks, WorkFn told)
        : work_(work), frames_(tracks, 0), done_(tracks, 0.0), told_(std::move(told)) {}

    // The work begins: told once, as none done yet.
    void begin() {
        std::lock_guard guard(lock_);
        if (!begun_ && !stopped_)
            told_.did(0.0);
        begun_ = true;
    }

    // What comes before a track's first frame is done once that comes.
    void add(std::size_t i, std::uint64_t frames) {
        const TrackWork& t = work_.track(i);
        std::lock_guard guard(lock_);
        frames_[i] += frames;
        if (t.frames > 0)
            advance(i, t.ready + static_cast<double>(frames_[i]) * (t.units - t.ready) / static_cast<double>(t.frames));
    }
    void finish(std::size_t i) {
        std::lock_guard guard(lock_);
        advance(i, work_.track(i).units);
    }
    // After a failure nothing more is told.
    void stop() {
        std::lock_guard guard(lock_);
        stopped_ = true;
    }

private:
    // With lock_ held: track i has done `units` of its own, up to those
    // planned.
    void advance(std::size_t i, double units) {
        const double more = std::min(units, work_.track(i).units) - done_[i];
        if (more <= 0.0)
            return;
        done_[i] += more;
        sum_ += more;
        const double wall = work_.wall(sum_);
        if (begun_ && !stopped_ && wall > told_wall_) {
            told_.did(wall - told_wall_);
            told_wall_ = wall;
        }
    }

    std::mutex lock_;
    const LoadWork& work_;
    std::vector<std::uint64_t> frames_;
    std::vector<double> done_;
    double sum_ = 0.0, told_wall_ = 0.0;
    bool begun_ = false, stopped_ = false;
    WorkFn told_;
};

// One render's track loading: what its workers share, and what each does
// with its track.
class Loading {
public:
    Loading(const RenderPlan& plan, const LoadWork& work, const CancelToken& cancel, const ProgressFn& told,
            const WorkFn& done, const LoadOptions& options, const LoadStepFn& step)
        : plan_(plan), request_(plan.request()), spans_(*plan.spans()), options_(options), step_(step),
          order_(first_readers(), cancel, step), meter_(work, plan.size(), done),
          progress_([this, &told](const Progress& event) { tell(told, event); }), loaded_(plan.size()),
          errors_(plan.size()), thrown_(plan.size()), keys_(plan.size()), warming_(cancel.child()) {}

    // Track i, on a worker.
    void run(std::size_t i) {
        try {
            if (load(i))
                chain(i);
        } catch (...) {
            thrown_[i] = std::current_exception();
            stop_all(i);
        }
        order_.end(i);
        if (step_)
            step_(i, LoadStep::End);
    }

    // Whether a track before i failed: i and the tracks after it need no
    // worker.
    bool failed_before(std::size_t i) const { return order_.failed_before(i); }

    // Set by a failure: the model warming stops.
    const CancelToken& warming() const { return warming_; }

    // The first failure in request order, else every track.
    Result<std::vector<Loaded>> outcome() && {
        for (std::size_t i = 0; i < loaded_.size(); ++i) {
            if (thrown_[i])
                std::rethrow_exception(thrown_[i]);
            if (errors_[i])
                return std::move(*errors_[i]).of_track(request_.tracks[i].id);
        }
        return std::move(loaded_);
    }

private:
    // The first track of each track's shared reading.
    std::vector<std::optional<std::size_t>> first_readers() const {
        std::vector<std::optional<std::size_t>> first(plan_.size());
        for (std::size_t i = 0; i < plan_.size(); ++i)
            if (const auto reading = plan_.reading_of(i))
                first[i] = plan_.readings()[*reading].tracks.front();
        return first;
    }

    // Events come from every worker: one at a time.
    void tell(const ProgressFn& told, const Progress& event) {
        std::lock_guard guard(told_lock_);
        told(event);
    }

    // Up to the end of track i's turn; true when its chain is to run.
    bool load(std::size_t i) {
        const TrackSpec& track = request_.tracks[i];
        if (!order_.begin(i)) {
            stopped(i, {});
            return false;
        }
        meter_.begin();
        Status status = read(i);
        if (!order_.turn(i)) {
            stopped(i, std::move(status));
            return false;
        }
        progress_(ProgressTrack{i, track.id, "read"});
        if (!status) {
            fail(i, std::move(status).error());
            return false;
        }
        progress_(ProgressTrack{i, track.id, "resample"});
        if (track.chain)
            progress_(ProgressTrack{i, track.id, "chain"});
        if (plan_.reading_of(i) || !chain_runs_on(track)) {
            if (track.chain && (track.chain->enabled || track.chain->preset))
                loaded_[i].chain = ChainReport::bypass();
            order_.pass(i);
            return false;
        }
        keys_[i] = plan_.cache_key(i);
        order_.pass(i, keys_[i]);
        return true;
    }

    // Track i's reading: its shared reading, done by the first of its
    // tracks, or for a track with a chain its source's figures (the chain
    // reads it).
    Status read(std::size_t i) {
        if (step_)
            step_(i, LoadStep::Read);
        const auto shared = plan_.reading_of(i);
        if (!shared)
            return source_figures(request_.tracks[i], loaded_[i]);
        const SharedReading& reading = plan_.readings()[*shared];
        if (reading.tracks.front() != i) {
            // A reading that failed is its first track's failure, which
            // comes first.
            return order_.reading(i) ? Status{} : EngineError::cancelled();
        }
        // Its other tracks are told however the reading ends.
        struct Told {
            LoadOrder& order;
            std::size_t i;
            bool whole = false;
            ~Told() { order.read(i, whole); }
        } told{order_, i};
        Status status = read_shared(reading, request_, spans_, loaded_, options_.spill_dir, order_.stop(i),
                                    [&](std::uint64_t frames) { meter_.add(i, frames); });
        meter_.finish(i);
        told.whole = status.ok();
        return status;
    }

    void chain(std::size_t i) {
        if (!order_.key_free(i))
            return stopped(i, {});
        if (auto status = run_chain(request_, request_.tracks[i], keys_[i], loaded_[i], order_.stop(i),
                                    options_.spill_dir, plan_.size() == 1, denoise::carried_runners(),
                                    [&](std::uint64_t frames) { meter_.add(i, frames); });
            !status) {
            fail(i, std::move(status).error());
        } else {
            meter_.finish(i);
        }
    }

    void fail(std::size_t i, EngineError error) {
        errors_[i] = std::move(error);
        stop_all(i);
    }

    void stop_all(std::size_t i) {
        meter_.stop();
        warming_.cancel();
        order_.fail(i);
    }

    // A wait told track i to stop: after a failure before it, which is the
    // outcome, it ends quietly; else the render was cancelled, and it fails
    // with what its reading gave, or as cancelled.
    void stopped(std::size_t i, Status status) {
        if (!order_.failed_before(i))
            fail(i, status ? EngineError::cancelled() : std::move(status).error());
    }

    const RenderPlan& plan_;
    const RenderRequest& request_;
    const std::vector<std::optional<TrackSpan>>& spans_;
    const LoadOptions& options_;
    const LoadStepFn& step_;
    LoadOrder order_;
    std::mutex told_lock_;
    LoadMeter meter_;
    const ProgressFn progress_;
    std::vector<Loaded> loaded_;
    std::vector<std::optional<EngineError>> errors_;
    std::vector<std::exception_ptr> thrown_;
    std::vector<std::optional<std::string>> keys_;
    CancelToken warming_; // set by a failure
};

} // namespace

Result<std::vector<Loaded>> load_tracks(const RenderPlan& plan, const LoadWork& work, const CancelToken& cancel,
                                        const ProgressFn& told, const WorkFn& done, const LoadOptions& options,
                                        const LoadStepFn& step) {
    if (!plan.spans())
        return plan.spans().error();
    Loading loading(plan, work, cancel, told, done, options, step);
    {
        const ModelWarmer warmer(plan, work, options.prepare_model, loading.warming());
        // After everything its jobs use: it waits for them first.
        Workers workers(options.workers > 0 ? options.workers : usable_cores());
        for (std::size_t i = 0; i < plan.size() && !loading.failed_before(i); ++i)
            workers.run([] {}, [&loading, i] { loading.run(i); });
        workers.wait_all();
    }
    return std::move(loading).outcome();
}

} // namespace zuvo
