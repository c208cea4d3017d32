#include "core/track_loading.h"

#include "core/tests/render_sources.h"
#include "core/tests/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <vector>
#include <utility>

namespace zuvo {
namespace {

namespace fs = std::filesystem;

// Holds tracks at chosen steps of their loading until other steps have
// been seen.
class Steps {
public:
    // Track `track` at `step` waits until every step of `until` has been
    // seen; then `then` runs.
    void hold(std::size_t track, LoadStep step, std::set<std::pair<std::size_t, LoadStep>> until,
              std::function<void()> then = {}) {
        holds_.push_back({{track, step}, std::move(until), std::move(then)});
    }

    LoadStepFn fn() {
        return [this](std::size_t track, LoadStep step) {
            std::unique_lock guard(lock_);
            seen_.insert({track, step});
            changed_.notify_all();
            for (const Hold& h : holds_) {
                if (h.at != std::pair(track, step))
                    continue;
                changed_.wait(guard, [&] {
                    return std::includes(seen_.begin(), seen_.end(), h.until.begin(), h.until.end());
                });
                if (h.then)
                    h.then();
            }
        };
    }

private:
    struct Hold {
        std::pair<std::size_t, LoadStep> at;
        std::set<std::pair<std::size_t, LoadStep>> until;
        std::function<void()> then;
    };
    std::vector<Hold> holds_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::set<std::pair<std::size_t, LoadStep>> seen_;
};

class TrackLoading : public ::testing::Test {
protected:
    test::TempDir temp;
    std::string source = write(temp.path() / "source.wav", 9600);

    static std::string write(const fs::path& path, std::size_t frames) {
        Audio audio;
        audio.rate = 48000;
        audio.channels.assign(1, std::vector<float>(frames, 0.25f));
        return test::write_source(path, audio);
    }

    // A track of the source keeping `count` frames from `first`.
    TrackSpec part(const std::string& id, std::uint64_t first, std::uint64_t count) const {
        TrackSpec t = test::track_spec(id, source);
        t.trim_start = first;
        t.trim_len = count;
        return t;
    }

    // Loads on three workers; a loading that never ends fails the test
    // program.
    static Result<std::vector<Loaded>> load(const RenderRequest& request, const CancelToken& cancel, Steps& steps) {
        LoadOptions options;
        options.workers = 3;
        const RenderPlan plan = RenderPlan::make(request);
        const LoadWork work = LoadWork::make(plan, options.workers, false, WorkCosts{});
        LoadMeter meter(work, {});
        auto loading = std::async(std::launch::async, [&] {
            return load_tracks(plan, meter, cancel, [](const Progress&) {}, options, steps.fn());
        });
        if (loading.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            ADD_FAILURE() << "the loading never ends";
            std::_Exit(1);
        }
        return loading.get();
    }
};

// Track 0 fails while track 2 waits for the reading it shares with track 1,
// and track 1 comes to read it only then, told to stop: the loading ends
// with track 0's failure.
TEST_F(TrackLoading, AFailureBeforeASharedReadingEndsTheWaitsForIt) {
    const RenderRequest request = test::render_request(
        {test::track_spec("gone", (temp.path() / "missing.wav").string()), part("a", 0, 4800), part("b", 2400, 4800)});
    Steps steps;
    steps.hold(0, LoadStep::Read, {{2, LoadStep::Reading}});
    steps.hold(1, LoadStep::Read, {{0, LoadStep::End}});
    auto loaded = load(request, {}, steps);
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error().code, ErrorCode::E_IO);
    EXPECT_EQ(loaded.error().track, "gone");
}

// The render is cancelled while track 1 waits for the reading it shares
// with track 0, just before track 0 reads it.
TEST_F(TrackLoading, ACancelBeforeASharedReadingEndsTheWaitsForIt) {
    const RenderRequest request = test::render_request({part("a", 0, 4800), part("b", 2400, 4800)});
    CancelToken cancel;
    Steps steps;
    steps.hold(0, LoadStep::Read, {{1, LoadStep::Reading}}, [&] { cancel.cancel(); });
    auto loaded = load(request, cancel, steps);
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error().code, ErrorCode::E_CANCELLED);
}

// A track's step as a failure shows it: "2 Chain".
std::string named(std::size_t track, LoadStep step) {
    static const char* const names[] = {"Begin", "Read", "Reading", "Turn", "Key", "Chain", "End"};
    return std::to_string(track) + " " + names[static_cast<int>(step)];
}

// Lets the steps of a loading that hold work or end a track (a reading by
// its first track, a chain, an end) through only in the order its plan
// plays them, and notes them in that order: a loading that cannot take
// them so leaves the rest unnoted.
class PlayedOrder {
public:
    explicit PlayedOrder(const LoadWork& work) : played_(work.played()) {}

    LoadStepFn fn(const RenderPlan& plan) {
        return [this, first = plan.first_readers()](std::size_t track, LoadStep step) {
            const bool works = step == LoadStep::Chain || step == LoadStep::End ||
                               (step == LoadStep::Read && first[track] == track);
            if (!works)
                return;
            std::unique_lock guard(lock_);
            const auto mine = [&] {
                return seen_.size() < played_.size() && played_[seen_.size()].track == track &&
                       played_[seen_.size()].step == step;
            };
            if (changed_.wait_for(guard, std::chrono::seconds(5), mine))
                seen_.push_back(named(track, step));
            changed_.notify_all();
        };
    }

    std::vector<std::string> expected() const {
        std::vector<std::string> out;
        for (const LoadWork::Played& p : played_)
            out.push_back(named(p.track, p.step));
        return out;
    }
    std::vector<std::string> seen() {
        std::lock_guard guard(lock_);
        return seen_;
    }

private:
    std::vector<LoadWork::Played> played_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::string> seen_;
};

// A loading takes the steps its work plan plays, in the order the plan plays
// them on one, two or three workers, and tells exactly the frames the plan
// counted for each track: two clips sharing a reading, two chained clips of
// that file (the second waits for the first's key) and a chained track of
// another file, without a chain, without a cache, and with the cache empty,
// full, or holding the cleaned audio under other stages.
TEST_F(TrackLoading, TakesTheStepsItsPlanPlaysAndTellsTheWorkItCounted) {
    const fs::path cache = temp.path() / "cache";
    const std::string other = write(temp.path() / "other.wav", 4800);
    ChainSpec highpass;
    highpass.enabled = true;
    highpass.highpass_hz = 80.0f;
    ChainSpec cleaned = highpass;
    cleaned.clean = CleanMode::Gentle;
    ChainSpec changed = cleaned;
    changed.highpass_hz = 90.0f;
    const auto request = [&](const std::optional<ChainSpec>& chain, bool cached) {
        std::vector<TrackSpec> tracks{part("a", 0, 4800), part("b", 2400, 4800), part("c", 0, 4800),
                                      part("d", 4800, 4800), test::track_spec("e", other)};
        for (std::size_t i = 2; i < tracks.size(); ++i)
            tracks[i].chain = chain;
        RenderRequest r = test::render_request(tracks);
        if (cached)
            r.cache_dir = cache.string();
        return r;
    };
    struct Case {
        const char* why;
        std::optional<ChainSpec> chain;
        bool cached;
        std::optional<ChainSpec> filled; // the cache filled first with this chain
        std::vector<LoadKind> kinds;
    };
    using K = LoadKind;
    const Case cases[] = {
        {"no chain", std::nullopt, true, std::nullopt, {K::Read, K::None, K::None, K::None, K::Read}},
        {"no cache", highpass, false, std::nullopt, {K::Read, K::None, K::Chain, K::Chain, K::Chain}},
        {"an empty cache", highpass, true, std::nullopt, {K::Read, K::None, K::Chain, K::Cached, K::Chain}},
        {"a full cache", highpass, true, highpass, {K::Read, K::None, K::Cached, K::Cached, K::Cached}},
        {"the cleaned audio cached", changed, true, cleaned, {K::Read, K::None, K::Cleaned, K::Cached, K::Cleaned}},
    };
    for (const Case& c : cases) {
        for (std::size_t workers : {1u, 2u, 3u}) {
            SCOPED_TRACE(std::string(c.why) + ", workers " + std::to_string(workers));
            fs::remove_all(cache);
            if (c.filled) {
                ASSERT_TRUE(render(request(c.filled, true), {}, [](const Progress&) {}).ok());
            }
            const RenderPlan plan = RenderPlan::make(request(c.chain, c.cached));
            const LoadWork work = LoadWork::make(plan, workers, false, WorkCosts{});
            LoadMeter meter(work, {});
            PlayedOrder order(work);
            LoadOptions options;
            options.workers = workers;
            auto loaded = load_tracks(plan, meter, {}, [](const Progress&) {}, options, order.fn(plan));
            ASSERT_TRUE(loaded.ok()) << loaded.error().message;
            EXPECT_EQ(order.seen(), order.expected());
            for (std::size_t i = 0; i < plan.size(); ++i) {
                EXPECT_EQ(work.track(i).kind, c.kinds[i]) << i;
                EXPECT_EQ(meter.frames(i), work.track(i).frames) << i;
                EXPECT_EQ((*loaded)[i].chain && (*loaded)[i].chain->cache_hit, c.kinds[i] == K::Cached) << i;
            }
        }
    }
}

} // namespace
} // namespace zuvo
