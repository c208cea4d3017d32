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
        const LoadWork work = LoadWork::make(plan, options.workers, false);
        auto loading = std::async(std::launch::async, [&] {
            return load_tracks(plan, work, cancel, [](const Progress&) {}, {}, options, steps.fn());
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

} // namespace
} // namespace zuvo
