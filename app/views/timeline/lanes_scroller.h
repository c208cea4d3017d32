// The lanes column in its horizontal scroll view: the ruler row, one lane
// per track and the playhead over them. The content can be far wider than
// any widget (two hours at 192000 px/s), so the view scrolls virtually:
// the scroll bar counts content pixels, and the ruler, the lanes and the
// playhead are laid over the viewport with the timeline x of its left edge.
// The content carries 10 px of padding either side of the lanes.
//
// A press on the column starts a seek gesture: scrubbed(sample) on the press
// and every move, then gestureEnded(sample, drag) on the release, or
// gestureLost() when the gesture ends without one.
#pragma once

#include <QAbstractScrollArea>

#include <cstdint>
#include <optional>
#include <vector>

#include "views/timeline/lane_view.h"
#include "views/timeline/timeline_geometry.h"

namespace zuvo::app {

class PlayheadView;
class ScrollObserver;
class WindowRuler;

class LanesScroller : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr double kDragPx = 3;

    explicit LanesScroller(QWidget* parent = nullptr);

    struct Content {
        TimelineGeometry geo;
        double rowH = 96;
        int rows = 0;
        double opacity = 1;
        bool staticRender = false;
        Lang lang = Lang::en; // of the ruler's labels
    };
    void setContent(const Content& content);
    // One spec per row, in order; geometry fields are filled in here.
    void setLanes(std::vector<LaneSpec> specs);
    // The playhead in samples from the interval start; none hides it.
    void setPlayhead(std::optional<std::int64_t> samples);
    // Scrolls so that the playhead sits in the middle of the view.
    void centreOnPlayhead();
    // Scrolls as little as brings timeline x `to` into the view, and `from`
    // too where both fit.
    void bringIntoView(double from, double to);

    const Content& content() const { return content_; }
    // Height of the column: ruler row and rows, or the empty space.
    int columnHeight() const;
    // Timeline x at the viewport's left edge.
    double offset() const;
    ScrollObserver* observer() const { return observer_; }
    WindowRuler* ruler() const { return ruler_; }
    PlayheadView* playhead() const { return playhead_; }
    const std::vector<LaneView*>& lanes() const { return lanes_; }

signals:
    void scrubbed(std::int64_t sample);
    void gestureEnded(std::int64_t sample, bool drag);
    void gestureLost();

protected:
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void updateRange();
    void layoutChildren();
    void placePlayhead();
    std::int64_t sampleAt(double viewportX) const;
    void loseGesture();

    Content content_;
    std::vector<LaneSpec> specs_;
    std::vector<LaneView*> lanes_;
    WindowRuler* ruler_ = nullptr;
    PlayheadView* playhead_ = nullptr;
    ScrollObserver* observer_ = nullptr;
    std::optional<std::int64_t> playheadSamples_;
    std::optional<QPointF> pressAt_;
};

} // namespace zuvo::app
