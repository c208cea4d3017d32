/*
 * Passes shown frames to a reader through one mutex-guarded slot: each offer overwrites the last
 * and raises its serial, so a slow reader skips frames.
 */
#include "video/monitor/frame_tap.h"

#include "video/monitor/ffmpeg_player.h"

namespace zuvo::app {

void FrameTap::offer(const QImage& image, double mediaSeconds, std::int64_t shownNs) {
    std::lock_guard lock(m_);
    latest_ = {image, mediaSeconds, shownNs, latest_.serial + 1};
}

std::optional<FrameTap::Frame> FrameTap::newerThan(std::uint64_t serial) const {
    std::lock_guard lock(m_);
    if (latest_.serial <= serial) return std::nullopt;
    return latest_;
}

FrameTapHook::FrameTapHook(FfmpegPlayer& player, std::shared_ptr<FrameTap> tap)
    : player_(player), previous_(player.onFrameShown) {
    // The lambda owns a share of the tap and a copy of the previous hook, so it needs nothing from
    // this object.
    player_.onFrameShown = [tap, previous = previous_](const QImage& image, double media, std::int64_t ns) {
        tap->offer(image, media, ns);
        if (previous) previous(image, media, ns);
    };
}

FrameTapHook::~FrameTapHook() { player_.onFrameShown = previous_; }

} // namespace zuvo::app
