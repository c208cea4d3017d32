/*
 * Holds how the timeline and its waveforms are shown and reports each assignment through changed.
 * The waveform mode and vertical zoom are read from the settings at construction and written back
 * when set; scroll, horizontal zoom and fit are kept in memory only.
 */
#include "model/view_state.h"

#include <algorithm>

#include "shell/core/settings.h"

namespace zuvo::app::parts {

ViewState::ViewState(Settings& settings, QObject* parent) : QObject(parent), settings_(settings) {
    // Text other than "processed" gives the source view.
    waveMode_ = settings_.text(QStringLiteral("waveMode")) == QStringLiteral("processed") ? WaveMode::Processed
                                                                                          : WaveMode::Source;
    // A stored zoom below 1, such as 0.5, is raised to 1.
    waveVZoom_ = std::max(settings_.number(QStringLiteral("waveVZoom"), 0.0), 1.0);
}

void ViewState::setTimelineScrollX(double x) {
    timelineScrollX_ = x;
    emit changed(Field::TimelineScrollX);
}

void ViewState::setWaveMode(WaveMode mode) {
    waveMode_ = mode;
    emit changed(Field::WaveMode);
    settings_.setText(QStringLiteral("waveMode"),
                      mode == WaveMode::Processed ? QStringLiteral("processed") : QStringLiteral("source"));
}

void ViewState::setWaveVZoom(double zoom) {
    waveVZoom_ = zoom;
    emit changed(Field::WaveVZoom);
    settings_.setNumber(QStringLiteral("waveVZoom"), zoom);
}

void ViewState::setPixelsPerSecond(double pps) {
    pixelsPerSecond_ = pps;
    emit changed(Field::PixelsPerSecond);
}

void ViewState::zoomBy(int steps) {
    double pps = pixelsPerSecond_;
    // The limit applies at each step, and only one of the two loops runs: 3 multiplies three
    // times, -2 divides twice. The result is reported once, also for 0 steps.
    for (; steps > 0; --steps) pps = std::min(pps * kZoomStep, kMaxPixelsPerSecond);
    for (; steps < 0; ++steps) pps = std::max(pps / kZoomStep, kMinPixelsPerSecond);
    setPixelsPerSecond(pps);
}

void ViewState::setFit(bool on) {
    fit_ = on;
    emit changed(Field::Fit);
}

} // namespace zuvo::app::parts
