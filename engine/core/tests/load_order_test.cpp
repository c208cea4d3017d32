#include "core/load_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace zuvo {
namespace {

// Six tracks: 0 alone; 1, 2 and 3 one shared reading, read by 1; 4 and 5
// chains with one cache key.
constexpr std::size_t kTracks = 6;
const std::vector<std::optional<std::size_t>> kReaders = {std::nullopt, 1, 1, 1, std::nullopt, std::nullopt};
const std::array<std::optional<std::string>, kTracks> kKeys = {std::nullopt, std::nullopt, std::nullopt,
                                                               std::nullopt, "k",          "k"};

// Where a track is, in the steps the loading takes.
enum class At { Begin, Read, Turn, Key, Chain, Ended };

bool member(std::size_t i) { return kReaders[i] && *kReaders[i] != i; }

// The wait a track at `at` is in, if any.
std::optional<LoadStep> wait_at(std::size_t i, At at) {
    switch (at) {
    case At::Begin:
        return LoadStep::Begin;
    case At::Read:
        return member(i) ? std::optional(LoadStep::Reading) : std::nullopt;
    case At::Turn:
        return LoadStep::Turn;
    case At::Key:
        return LoadStep::Key;
    default:
        return std::nullopt;
    }
}

// One moment of a loading played without threads.
struct World {
    LoadRules rules{kReaders};
    std::array<At, kTracks> at{};
    std::array<bool, kTracks> whole{};   // a reading's other track was given it whole
    std::array<bool, kTracks> passed{};  // its turn ended
    std::array<bool, kTracks> chained{}; // its chain ran to its end
    bool short_read = false; // the first reader read its reading short, and is to fail
    bool cancelled = false;
    bool failed = false; // the failing track has failed

    auto operator<=>(const World&) const = default;

    bool over() const {
        return std::all_of(at.begin(), at.end(), [](At a) { return a == At::Ended; });
    }
};

// What can happen next: each track that can move takes its step, `failing`
// fails instead of any step it can take (or reads its reading short, when
// it is the first reader, and fails in its turn), a first reader once
// stopped reads nothing or gives its reading up, and the render may be
// cancelled (the last of the moves). Checks each step against what the
// loading promises.
std::vector<World> next(const World& w, std::optional<std::size_t> failing, bool may_cancel) {
    std::vector<World> out;
    const auto ended = [](World& v, std::size_t i) {
        v.rules.end(i);
        v.at[i] = At::Ended;
    };
    // A wait said to stop: quietly after a failure before, else cancelled.
    const auto stopped = [&](World& v, std::size_t i) {
        if (!v.rules.failed_before(i))
            v.rules.fail(i);
        ended(v, i);
    };
    for (std::size_t i = 0; i < kTracks; ++i) {
        const At at = w.at[i];
        if (at == At::Ended)
            continue;
        const std::optional<LoadStep> wait = wait_at(i, at);
        const std::optional<bool> answer = wait ? w.rules.answer(i, *wait, w.cancelled) : true;
        if (!answer)
            continue; // it waits
        const bool fails_here = failing == i && !w.failed && *answer;
        if (fails_here) {
            World v = w;
            v.failed = true;
            v.rules.fail(i);
            ended(v, i);
            out.push_back(v);
        }
        World v = w;
        switch (at) {
        case At::Begin:
            if (!*answer) {
                stopped(v, i);
                break;
            }
            v.rules.begin(i);
            v.at[i] = At::Read;
            break;
        case At::Read:
            v.at[i] = At::Turn;
            if (member(i)) {
                v.whole[i] = *answer;
            } else if (kReaders[i] == i) {
                const bool stop = v.rules.failed_before(i) || v.cancelled;
                if (stop)
                    out.push_back(v); // stopped before its first piece: nothing told
                if (fails_here) {
                    World short_read = v;
                    short_read.short_read = true;
                    short_read.rules.read(i, false);
                    out.push_back(short_read);
                }
                v.rules.read(i, !stop);
            }
            break;
        case At::Turn:
            if (!*answer) {
                stopped(v, i);
                break;
            }
            if (w.short_read && kReaders[i] == i)
                continue; // it fails, and nothing else
            EXPECT_TRUE(!member(i) || v.whole[i]) << "track " << i << " has its turn without its reading";
            for (std::size_t j = 0; j < i; ++j)
                EXPECT_TRUE(v.passed[j]) << "track " << i << " has its turn before track " << j;
            v.passed[i] = true;
            v.rules.pass(i, kKeys[i]);
            if (kKeys[i])
                v.at[i] = At::Key;
            else
                ended(v, i);
            break;
        case At::Key:
            if (!*answer) {
                stopped(v, i);
                break;
            }
            EXPECT_TRUE(i != 5 || v.chained[4]) << "the chains of one key overlap";
            v.at[i] = At::Chain;
            break;
        case At::Chain:
            v.chained[i] = true;
            ended(v, i);
            break;
        case At::Ended:
            break;
        }
        out.push_back(v);
    }
    if (may_cancel && !w.cancelled) {
        World v = w;
        v.cancelled = true;
        out.push_back(v);
    }
    return out;
}

// Every interleaving of the six tracks, with a failure of one track at any
// of its steps and a cancel at any moment: before, while and after each
// track reads, waits for its reading, its turn or its key. No state is
// without a move until every track has ended, and once a track has failed
// or the render is cancelled, no wait of a track after it holds on.
TEST(LoadRules, EveryWaitEndsWhateverFailsOrIsCancelledWhen) {
    struct Case {
        const char* name;
        std::optional<std::size_t> failing;
        bool cancel;
    };
    const Case cases[] = {
        {"nothing fails", std::nullopt, false},
        {"the track before the reading fails", 0, false},
        {"the reading's first track fails", 1, false},
        {"a reading's other track fails", 2, false},
        {"the first chain of a key fails", 4, false},
        {"cancelled", std::nullopt, true},
        {"the track before the reading fails, and cancelled", 0, true},
        {"the reading's first track fails, and cancelled", 1, true},
    };
    for (const Case& c : cases) {
        std::set<World> seen;
        std::vector<World> todo{World{}};
        std::size_t endings = 0;
        while (!todo.empty()) {
            const World w = todo.back();
            todo.pop_back();
            if (!seen.insert(w).second)
                continue;
            for (std::size_t j = 0; j < kTracks; ++j)
                if (const auto wait = wait_at(j, w.at[j]); wait && (w.rules.failed_before(j) || w.cancelled))
                    ASSERT_EQ(w.rules.answer(j, *wait, w.cancelled), false) << c.name << ": track " << j;
            if (w.over()) {
                ++endings;
                if (!w.failed && !w.cancelled)
                    EXPECT_TRUE(std::all_of(w.passed.begin(), w.passed.end(), [](bool p) { return p; }) &&
                                w.chained[4] && w.chained[5])
                        << c.name;
                continue;
            }
            std::vector<World> moves = next(w, c.failing, c.cancel);
            const std::size_t cancels = c.cancel && !w.cancelled ? 1 : 0;
            ASSERT_GT(moves.size(), cancels) << c.name << ": no track can move and not all have ended";
            for (World& v : moves)
                todo.push_back(std::move(v));
        }
        EXPECT_GT(endings, 0u) << c.name;
    }
}

// The threaded order: a track blocked in each of the waits is let go by a
// failure before it and by a cancel, and told to stop.
TEST(LoadOrder, ABlockedWaitEndsOnAFailureBeforeItOrACancel) {
    struct Case {
        const char* name;
        LoadStep wait;
        std::size_t waiting;
        bool cancel;          // else track 0 fails
    };
    const Case cases[] = {
        {"begin, failure", LoadStep::Begin, 1, false},  {"begin, cancel", LoadStep::Begin, 1, true},
        {"reading, failure", LoadStep::Reading, 2, false}, {"reading, cancel", LoadStep::Reading, 2, true},
        {"turn, failure", LoadStep::Turn, 1, false},    {"turn, cancel", LoadStep::Turn, 1, true},
        {"key, failure", LoadStep::Key, 1, false},      {"key, cancel", LoadStep::Key, 1, true},
    };
    for (const Case& c : cases) {
        std::mutex lock;
        std::condition_variable seen;
        bool blocked = false;
        CancelToken cancel;
        // Tracks 1 and 2 share a reading, read by 1.
        LoadOrder order({std::nullopt, 1, 1}, cancel, [&](std::size_t track, LoadStep step) {
            if (track == c.waiting && step == c.wait) {
                std::lock_guard guard(lock);
                blocked = true;
                seen.notify_all();
            }
        });
        // Up to the wait: track 0 holds what the waiting track needs.
        if (c.wait != LoadStep::Begin)
            for (std::size_t i = 0; i <= c.waiting; ++i)
                ASSERT_TRUE(order.begin(i));
        if (c.wait == LoadStep::Key) {
            order.pass(0, "k");
            ASSERT_TRUE(order.turn(1));
            order.pass(1, "k");
        }
        auto waited = std::async(std::launch::async, [&] {
            switch (c.wait) {
            case LoadStep::Begin:
                return order.begin(c.waiting);
            case LoadStep::Reading:
                return order.reading(c.waiting);
            case LoadStep::Turn:
                return order.turn(c.waiting);
            default:
                return order.key_free(c.waiting);
            }
        });
        {
            std::unique_lock guard(lock);
            seen.wait(guard, [&] { return blocked; });
        }
        if (c.cancel)
            cancel.cancel();
        else
            order.fail(0);
        if (waited.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            ADD_FAILURE() << c.name << ": the wait holds on";
            std::_Exit(1);
        }
        EXPECT_FALSE(waited.get()) << c.name;
        EXPECT_EQ(order.stop(c.waiting).is_cancelled(), true) << c.name;
    }
}

} // namespace
} // namespace zuvo
