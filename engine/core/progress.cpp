#include "core/progress.h"

#include "core/json_writer.h"

#include <algorithm>

namespace zuvo {

std::string progress_line(const Progress& event) {
    JsonValue out = JsonValue::object();
    if (const auto* started = std::get_if<ProgressStarted>(&event)) {
        out.set("event", "started");
        out.set("tracks", started->tracks);
    } else if (const auto* track = std::get_if<ProgressTrack>(&event)) {
        out.set("event", "track");
        out.set("index", track->index);
        out.set("id", track->id);
        out.set("phase", track->phase);
    } else if (const auto* work = std::get_if<ProgressWork>(&event)) {
        out.set("event", "progress");
        out.set("percent", work->percent);
    } else if (const auto* finished = std::get_if<ProgressFinished>(&event)) {
        out.set("event", "finished");
        out.set("samples", finished->samples);
    }
    return to_json_compact(out);
}

RenderMeter::RenderMeter(ProgressFn told, double units) : told_(std::move(told)), left_(std::max(units, 0.0)) {}

void RenderMeter::tell(const Progress& event) {
    std::lock_guard guard(lock_);
    told_(event);
}

void RenderMeter::replan(double units) {
    std::lock_guard guard(lock_);
    base_ = shown();
    left_ = std::max(units, 0.0);
    since_ = 0.0;
}

WorkFn RenderMeter::work() {
    return {[this](double units) { done(units); }, [this](double units) { more(units); }};
}

void RenderMeter::done(double units) {
    std::lock_guard guard(lock_);
    since_ += std::max(units, 0.0);
    show();
}

void RenderMeter::more(double units) {
    std::lock_guard guard(lock_);
    base_ = shown();
    left_ = std::max(left_ - since_, 0.0) + std::max(units, 0.0);
    since_ = 0.0;
}

void RenderMeter::finish() {
    std::lock_guard guard(lock_);
    finished_ = true;
    show();
}

double RenderMeter::shown() const {
    if (finished_)
        return 100.0;
    if (left_ <= 0.0)
        return base_;
    return base_ + (100.0 - base_) * std::min(since_ / left_, 1.0);
}

void RenderMeter::show() {
    if (!begun_) {
        begun_ = true;
        told_(ProgressWork{0});
    }
    // 100 is the end's alone: work beyond the plan stays under it.
    const double value = finished_ ? 100.0 : std::min(shown(), 99.0);
    const auto percent = static_cast<std::uint64_t>(value);
    if (percent > percent_) {
        percent_ = percent;
        told_(ProgressWork{percent});
    }
}

} // namespace zuvo
