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

// One render's track loading: what its workers share, and what each does
// with its track.
class Loading {
public:
    Loading(const RenderPlan& plan, LoadMeter& meter, const CancelToken& cancel, const ProgressFn& told,
            const LoadOptions& options, const LoadStepFn& step)
        : plan_(plan), request_(plan.request()), spans_(*plan.spans()), options_(options), step_(step),
          first_(plan.first_readers()), order_(first_, cancel, step), meter_(meter),
          progress_([this, &told](const Progress& event) { tell(told, event); }), loaded_(plan.size()),
          errors_(plan.size()), thrown_(plan.size()), keys_(plan.size()), warming_(cancel.child()) {}

    // Track i, on a worker: the steps load_steps gives it, until one ends
    // its loading.
    void run(std::size_t i) {
        try {
            Status read;
            for (LoadStep step : load_steps(first_[i].has_value(), first_[i] == i, chained(i)))
                if (!take(i, step, read))
                    break;
        } catch (...) {
            thrown_[i] = std::current_exception();
            stop_all(i);
        }
        if (step_)
            step_(i, LoadStep::End);
        order_.end(i);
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
    // Events come from every worker: one at a time.
    void tell(const ProgressFn& told, const Progress& event) {
        std::lock_guard guard(told_lock_);
        told(event);
    }

    // Whether track i runs its chain: not one of a shared reading, and a
    // chain with a stage that runs.
    bool chained(std::size_t i) const { return !first_[i] && chain_runs_on(request_.tracks[i]); }

    // Takes track i's `step`; false when its loading ends there. `read` is
    // what its reading gave, for its turn.
    bool take(std::size_t i, LoadStep step, Status& read) {
        const TrackSpec& track = request_.tracks[i];
        switch (step) {
        case LoadStep::Begin:
            if (!order_.begin(i)) {
                stopped(i, {});
                return false;
            }
            meter_.begin();
            return true;
        case LoadStep::Read:
            read = this->read(i);
            return true;
        case LoadStep::Reading:
            // A reading that failed is its first track's failure, which
            // comes first.
            read = order_.reading(i) ? Status{} : EngineError::cancelled();
            return true;
        case LoadStep::Turn:
            return turn(i, std::move(read));
        case LoadStep::Key:
            if (!order_.key_free(i)) {
                stopped(i, {});
                return false;
            }
            return true;
        case LoadStep::Chain:
            if (step_)
                step_(i, LoadStep::Chain);
            if (auto status = run_chain(request_, track, keys_[i], loaded_[i], order_.stop(i), options_.spill_dir,
                                        plan_.size() == 1, denoise::carried_runners(),
                                        [&](std::uint64_t frames) { meter_.add(i, frames); });
                !status) {
                fail(i, std::move(status).error());
                return false;
            }
            meter_.finish(i);
            return true;
        case LoadStep::End:
            break;
        }
        return false;
    }

    // Track i's turn: its events, what its reading gave, and the turn passed
    // on with its chain's key.
    bool turn(std::size_t i, Status read) {
        const TrackSpec& track = request_.tracks[i];
        if (!order_.turn(i)) {
            stopped(i, std::move(read));
            return false;
        }
        progress_(ProgressTrack{i, track.id, "read"});
        if (!read) {
            fail(i, std::move(read).error());
            return false;
        }
        progress_(ProgressTrack{i, track.id, "resample"});
        if (track.chain)
            progress_(ProgressTrack{i, track.id, "chain"});
        if (!chained(i)) {
            if (track.chain && (track.chain->enabled || track.chain->preset))
                loaded_[i].chain = ChainReport::bypass();
            order_.pass(i);
            return true;
        }
        keys_[i] = plan_.cache_key(i);
        order_.pass(i, keys_[i]);
        return true;
    }

    // Track i's reading when it is the first of its shared reading, else,
    // reading alone, its source's figures (its chain reads it).
    Status read(std::size_t i) {
        if (step_)
            step_(i, LoadStep::Read);
        const auto shared = plan_.reading_of(i);
        if (!shared)
            return source_figures(request_.tracks[i], loaded_[i]);
        const SharedReading& reading = plan_.readings()[*shared];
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
    const std::vector<std::optional<std::size_t>> first_; // the first track of each track's shared reading
    LoadOrder order_;
    std::mutex told_lock_;
    LoadMeter& meter_;
    const ProgressFn progress_;
    std::vector<Loaded> loaded_;
    std::vector<std::optional<EngineError>> errors_;
    std::vector<std::exception_ptr> thrown_;
    std::vector<std::optional<std::string>> keys_;
    CancelToken warming_; // set by a failure
};

} // namespace

Result<std::vector<Loaded>> load_tracks(const RenderPlan& plan, LoadMeter& meter, const CancelToken& cancel,
                                        const ProgressFn& told, const LoadOptions& options, const LoadStepFn& step) {
    if (!plan.spans())
        return plan.spans().error();
    Loading loading(plan, meter, cancel, told, options, step);
    {
        const ModelWarmer warmer(plan, meter.work(), options.prepare_model, loading.warming());
        // After everything its jobs use: it waits for them first.
        Workers workers(options.workers > 0 ? options.workers : usable_cores());
        for (std::size_t i = 0; i < plan.size() && !loading.failed_before(i); ++i)
            workers.run([] {}, [&loading, i] { loading.run(i); });
        workers.wait_all();
    }
    return std::move(loading).outcome();
}

} // namespace zuvo
