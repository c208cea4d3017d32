// The waveform of one track inside its lane: one band per channel with its
// centre line, min/max bars at one pixel column per column of samples, a
// line through the samples above 48000 pixels per second (with dots from
// 144000), clip marks, and the "L"/"R" labels of a stereo waveform. The
// canvas covers only the visible window of the lane: visX says where that
// window begins on the timeline. paintWave() draws into any QPainter, so a
// widget and an image run the same code.
#pragma once

#include <QColor>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <vector>

#include "base/samples.h"
#include "media/waveform/wave_source.h"
#include "shell/theme/theme.h"

class QPainter;

namespace zuvo::app {

struct WaveCanvasSpec;

// The min/max columns drawn at one zoom, kept by their place on the
// timeline, so that a repaint at the same zoom (a transport tick, a resize,
// a scroll) reads only the columns it has not drawn before. A few screens
// of columns are kept per channel; a column's slot goes to the next one
// that maps to it. Forgotten when the waveform, the zoom or the fraction of
// a pixel the canvas is scrolled by changes.
class WaveColumnCache {
public:
    // Columns x0 ..< x1 of the canvas of `spec` on channel `ch`, each one
    // what spec.wave->column() gives for its span.
    void columns(const WaveCanvasSpec& spec, int ch, int x0, int x1, std::vector<std::optional<WaveColumn>>& out);
    // To be called when the waveform is replaced: a new one may take the
    // old one's address.
    void clear() { wave_ = nullptr; }
    // Columns the last columns() call read from the waveform.
    int lastReads() const { return lastReads_; }

private:
    struct Slot {
        std::int64_t column = 0; // place on the timeline: whole pixels from its x = 0
        std::uint32_t epoch = 0; // 0: never filled
        WaveColumn value;
        bool some = false;
    };
    static constexpr std::int64_t kSlots = 8192; // per channel, a power of two
    void keep(const WaveCanvasSpec& spec);

    const WaveSource* wave_ = nullptr;
    std::int64_t frames_ = -1;
    int channels_ = 0;
    double pps_ = 0;
    std::int64_t shift_ = 0; // istart - origin
    double fraction_ = 0;    // of visX
    std::uint32_t epoch_ = 0;
    int lastReads_ = 0;
    std::vector<Slot> slots_; // channel after channel
};

struct WaveCanvasSpec {
    const WaveSource* wave = nullptr; // not owned; nothing is drawn without one
    std::int64_t origin = 0;          // timeline sample of the waveform's frame 0
    std::int64_t istart = 0;          // timeline sample of the lane's x = 0
    double pps = 120;                 // pixels per second, positive and finite
    double visX = 0;                  // lane x of the canvas's left edge
    double visW = 0;                  // width of the visible window
    QColor color;
    double level = 1;                 // linear factor on the drawn values
    double vzoom = 1;                 // vertical display zoom
    std::vector<double> chanGain;     // further factor per channel; missing entries are 1
    bool muted = false;               // drawn in the palette's dim colour at 55 %
    QStringList labels;               // channel labels; shown for two channels only
    WaveColumnCache* cache = nullptr; // not owned; optional
};

namespace WaveGeometry {

// Samples per pixel column.
inline double samplesPerPixel(double pps) { return kProjectRateHz / pps; }
// Above 48000 px/s (more than one pixel per sample) a line through samples.
inline bool perSample(double pps) { return samplesPerPixel(pps) < 1; }
// From 144000 px/s the samples get dots.
inline bool dots(double pps) { return samplesPerPixel(pps) <= 1.0 / 3.0; }

struct Span {
    std::int64_t from = 0;
    std::int64_t to = 0;
};
// The frames of pixel column x of the canvas, clamped to [-1, frames + 1]
// so that a far window never overflows.
Span column(const WaveCanvasSpec& spec, double x, std::int64_t frames);
// The x of frame j on the canvas.
double frameX(const WaveCanvasSpec& spec, std::int64_t j);

} // namespace WaveGeometry

// Draws the canvas of `size` at the painter's origin. Only the pixel
// columns from `fromX` up to `toX` are computed (the exposed strip); the
// centre lines, separator and labels are drawn whole.
void paintWave(QPainter& painter, const QSizeF& size, const WaveCanvasSpec& spec, const Palette& palette,
               double fromX = 0, double toX = 1e300);

// The canvas as a widget; the palette comes from themePalette().
class WaveCanvas : public QWidget {
    Q_OBJECT
public:
    explicit WaveCanvas(QWidget* parent = nullptr);

    const WaveCanvasSpec& spec() const { return spec_; }
    void setSpec(WaveCanvasSpec spec);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    WaveCanvasSpec spec_;
    WaveColumnCache cache_;
};

} // namespace zuvo::app
