/*
 * Feeds one output from whichever player is heard. The owner's thread sets the heard player and
 * the counters, the output's callback mixes a block and advances the cursor, and a third thread
 * touches the samples ahead. Atomics link the callback to the others, while mutexes guard the
 * player list and the page-in thread's sleep.
 */
#include "media/playback/player_engine.h"

#include <algorithm>
#include <chrono>

#include "base/samples.h"
#include "media/playback/player.h"

namespace zuvo::app {

namespace {
// How far ahead of the cursor the page-in thread reads, and how often.
constexpr std::int64_t kPageAheadFrames = 3 * kProjectRateHz;
constexpr auto kPagePeriod = std::chrono::milliseconds(50);
} // namespace

void PlayerGroup::setPositionFrames(std::int64_t frames) {
    frames = std::max<std::int64_t>(0, frames);
    floor_ = frames;
    cursor_ = frames;
    heard_ = frames;
}

PlayerEngine::PlayerEngine(std::unique_ptr<AudioOutput> output) : output_(std::move(output)) {}

PlayerEngine::~PlayerEngine() {
    // The output stops first, so no callback runs while the rest is taken down.
    output_->stop();
    {
        std::lock_guard lock(pageMutex_);
        pageQuit_ = true;
    }
    pageWake_.notify_all();
    if (pager_.joinable()) pager_.join();
}

bool PlayerEngine::running() const { return playing_.load() && output_->running(); }

bool PlayerEngine::play(Player* player) {
    heard_ = player;
    if (running()) return true; // the next block comes from `player`
    output_->stop();
    PlayerGroup& g = player->group();
    // Frames handed out but not yet heard were dropped by the stop, so both counters go back to
    // the heard frame.
    const std::int64_t from = g.heard_.load();
    g.floor_ = from;
    g.cursor_ = from;
    // Set before the start because the callback may come before start() returns; pull() would then
    // see no request and end the stream.
    playing_ = true;
    if (!output_->start([this](float* out, int frames, std::int64_t queued) { return pull(out, frames, queued); })) {
        playing_ = false;
        return false;
    }
    {
        std::lock_guard lock(pageMutex_);
        if (!pager_.joinable()) pager_ = std::thread([this] { pageLoop(); });
    }
    pageWake_.notify_all();
    return true;
}

void PlayerEngine::pause(const Player* player) {
    // Pausing a player that is not heard must not silence the one that is.
    if (heard_.load() != player) return;
    playing_ = false;
    output_->stop();
    PlayerGroup& g = player->group();
    const std::int64_t at = g.heard_.load();
    g.floor_ = at;
    g.cursor_ = at;
}

void PlayerEngine::attach(const Player* player) {
    std::lock_guard lock(playersMutex_);
    players_.push_back(player);
}

void PlayerEngine::detach(const Player* player) {
    {
        std::lock_guard lock(playersMutex_);
        std::erase(players_, player);
    }
    if (heard_.load() != player) return;
    pause(player);
    // Together with inPull_ this keeps a callback off a dying player: pull() raises the flag
    // before it reads heard_, so it either finds null here or is waited for below.
    heard_ = nullptr;
    // A callback that read the player before the store may still be in pull().
    while (inPull_.load()) std::this_thread::yield();
}

bool PlayerEngine::pull(float* out, int frames, std::int64_t queuedFrames) {
    inPull_ = true;
    bool more = false;
    Player* p = heard_.load();
    if (p && playing_.load()) {
        PlayerGroup& g = p->group();
        const WavData& wav = p->data();
        std::int64_t at = g.cursor_.load();
        wav.addStereo(at, frames, p->volume(), out);
        // Stops at the end of the file, yet never steps back when the cursor already lies past it.
        // With 1200 frames in the file, 512 from 1000 give 1200, while a cursor at 1500 stays
        // there.
        const std::int64_t next = std::max(at, std::min(at + frames, wav.frames()));
        more = next < wav.frames();
        // A position set meanwhile wins over this block's advance.
        if (g.cursor_.compare_exchange_strong(at, next)) {
            const std::int64_t heard = more ? next - queuedFrames : next;
            // With the position set to 48000, a first block of 1024 and 3000 frames queued, 46024
            // is raised to 48000. The inner minimum keeps the lower bound at or below `next` even
            // if a new floor is stored midway.
            g.heard_ = std::clamp(heard, std::min(g.floor_.load(), at), next);
        }
    }
    inPull_ = false;
    return more;
}

void PlayerEngine::pageLoop() {
    std::unique_lock lock(pageMutex_);
    while (!pageQuit_) {
        pageWake_.wait_for(lock, kPagePeriod);
        if (pageQuit_) break;
        if (!playing_.load()) continue;
        // Reading from disk may take long, so play() and the destructor are not made to wait for
        // it.
        lock.unlock();
        pageIn();
        lock.lock();
    }
}

void PlayerEngine::pageIn() {
    std::vector<std::shared_ptr<const WavData>> mixes;
    std::int64_t at = 0;
    {
        std::lock_guard lock(playersMutex_);
        const Player* h = heard_.load();
        // detach() removes players under the same lock, so a listed player is still alive here.
        // The shared pointers then keep the samples mapped after the lock is released.
        if (!h || std::find(players_.begin(), players_.end(), h) == players_.end()) return;
        const PlayerGroup* g = &h->group();
        at = g->cursor_.load();
        for (const Player* p : players_)
            if (&p->group() == g) mixes.push_back(p->shared());
    }
    for (const auto& wav : mixes) wav->touch(at, kPageAheadFrames);
}

} // namespace zuvo::app
