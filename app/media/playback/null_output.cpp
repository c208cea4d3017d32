/*
 * Paces a source by elapsed time instead of a device. A start notes the time and clears the count,
 * and timer ticks or direct calls then pull whatever has come due since, until the source ends or
 * the output is stopped.
 */
#include "media/playback/null_output.h"

#include <algorithm>

#include "base/samples.h"

namespace zuvo::app {

namespace {
constexpr std::int64_t kBlockFrames = 1024;
}

NullOutput::NullOutput(const Clock& clock, int periodMs, QObject* parent) : QObject(parent), clock_(clock) {
    timer_.setInterval(periodMs);
    connect(&timer_, &QTimer::timeout, this, [this] { pump(); });
}

NullOutput::~NullOutput() = default;

bool NullOutput::start(Source source) {
    source_ = std::move(source);
    running_ = true;
    startNs_ = clock_.nowNs();
    played_ = 0;
    timer_.start();
    return true;
}

void NullOutput::stop() {
    running_ = false;
    timer_.stop();
}

std::int64_t NullOutput::pump() {
    if (!running_) return 0;
    // Counting from the start keeps rounding from adding up. At 48 kHz, 50 ms make 2400 frames,
    // pulled as 1024, 1024 and 352.
    const std::int64_t due = (clock_.nowNs() - startNs_) * kProjectRateHz / 1'000'000'000;
    std::int64_t pulled = 0;
    while (running_ && played_ < due) {
        const int n = static_cast<int>(std::min(kBlockFrames, due - played_));
        block_.assign(static_cast<std::size_t>(n) * kChannels, 0.0f);
        // Nothing waits in a device, so the queue is given as 0.
        const bool more = source_(block_.data(), n, 0);
        played_ += n;
        pulled += n;
        if (!more) stop();
    }
    return pulled;
}

} // namespace zuvo::app
