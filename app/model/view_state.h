#pragma once
// The timeline's shared view state: scroll, zoom, fit, waveform mode and
// vertical zoom. The waveform mode and vertical zoom are kept in the
// settings store.

#include <QObject>

namespace zuvo::app {

class Settings;

enum class WaveMode { Source, Processed };

namespace parts {

class ViewState final : public QObject {
    Q_OBJECT
public:
    // The zoom range of the timeline, pixels per second.
    static constexpr double kMinPixelsPerSecond = 20;
    static constexpr double kMaxPixelsPerSecond = 192000;
    static constexpr double kZoomStep = 1.25;

    // Every assignment is reported, also of an equal value.
    enum class Field { TimelineScrollX, WaveMode, WaveVZoom, PixelsPerSecond, Fit };
    Q_ENUM(Field)

    // `settings` must outlive the view state.
    explicit ViewState(Settings& settings, QObject* parent = nullptr);

    double timelineScrollX() const { return timelineScrollX_; }
    void setTimelineScrollX(double x);
    WaveMode waveMode() const { return waveMode_; }
    void setWaveMode(WaveMode mode);
    double waveVZoom() const { return waveVZoom_; }
    void setWaveVZoom(double zoom);
    double pixelsPerSecond() const { return pixelsPerSecond_; }
    void setPixelsPerSecond(double pps);
    // One zoom step in (`steps` > 0) or out, kept inside the zoom range.
    void zoomBy(int steps);
    bool fit() const { return fit_; }
    void setFit(bool on);

signals:
    void changed(zuvo::app::parts::ViewState::Field field);

private:
    Settings& settings_;
    double timelineScrollX_ = 0;
    WaveMode waveMode_ = WaveMode::Source;
    double waveVZoom_ = 1;
    double pixelsPerSecond_ = 120;
    bool fit_ = true;
};

} // namespace parts

} // namespace zuvo::app
