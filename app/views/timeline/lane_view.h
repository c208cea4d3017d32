// One track's lane: its clip body, its waveform (or the notice that no
// processed waveform exists yet) and its caption, painted for the visible
// window of the timeline only. The lane widget spans the viewport of the
// lanes; `offset` is the timeline x at its left edge.
#pragma once

#include <QString>
#include <QWidget>

#include <cstdint>
#include <memory>

#include "media/waveform/wave_canvas.h"
#include "media/waveform/wave_source.h"
#include "model/records/record_kinds.h"
#include "shell/core/lang.h"
#include "shell/theme/theme.h"

class QPainter;

namespace zuvo::app {

// Where a track's clip lies in the lane and what of it is visible.
struct LaneLayout {
    double x0 = 0;
    double x1 = 0;
    double bodyL = 0;
    double bodyR = 0;
    bool bodies = false;    // the style draws clip bodies and the source length is known
    bool body = false;      // ... and part of the clip is visible
    bool caption = false;   // the visible part is wider than 40
    double captionX = 0;    // left edge of the caption's pill
    double captionMaxW = 0; // its widest
};
LaneLayout laneLayout(std::int64_t startSample, std::int64_t sourceFrames, std::int64_t istart, double pps, double visX,
                      double visW, bool clipBodies);

struct LaneSpec {
    // timeline geometry
    std::int64_t istart = 0;
    double pps = 120;
    double contentW = 0;
    double visX = 0;
    double visW = 0;
    double rowH = 96;
    double offset = 0; // timeline x at the widget's left edge
    // the track
    QString name; // trackName in the window's language
    OrText<Role> role = Role::Unassigned;
    std::int64_t startSample = 0;
    // the clip's length: its source waveform's frames, else its file's
    // length (a waveform not made); 0 when neither is known
    std::int64_t sourceFrames = 0;
    bool mute = false;
    bool dimmed = false; // muted, or silenced by another track's solo
    bool sel = false;
    // the waveform on show, none when absent
    std::shared_ptr<const WaveSource> wave;
    std::int64_t waveOrigin = 0;
    double level = 1;
    double vzoom = 1;
    bool processedMode = false;
    Lang lang = Lang::ro;
    double opacity = 1; // 0.75 while processed waveforms are outdated
};

// The colour of a role's waveform over a clip body.
QColor waveColour(const OrText<Role>& role, const Palette& palette);

class LaneView : public QWidget {
    Q_OBJECT
public:
    explicit LaneView(QWidget* parent = nullptr);

    const LaneSpec& spec() const { return spec_; }
    void setSpec(LaneSpec spec);
    // The lane as it would paint over `exposed` (widget coordinates).
    void paint(QPainter& painter, const QRect& exposed) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    LaneSpec spec_;
    mutable WaveColumnCache columns_;
};

} // namespace zuvo::app
