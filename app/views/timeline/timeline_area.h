// The timeline: a grid of track rows (header on the left, lane on the
// right) under the time ruler, with the playhead over the lanes and the
// footer below. The header column stays put while the lanes scroll
// horizontally; headers and lanes scroll vertically together. A click or a
// drag on the lanes seeks. With static rendering nothing scrolls and the
// whole content is drawn.
#pragma once

#include <QString>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "shell/core/lang.h"
#include "views/timeline/timeline_geometry.h"

class QScrollArea;

namespace zuvo::app {

class LanesScroller;
class ProjectModel;
class WindowState;
class TextItem;
class TimelineFooter;
class TrackHeader;
class WaveFile;

class TimelineArea : public QWidget {
    Q_OBJECT
public:
    explicit TimelineArea(WindowState& state, QWidget* parent = nullptr);
    ~TimelineArea() override;

    // Lays the whole content out without scrolling; the area also follows
    // the static-render mark of the window it is drawn in.
    void setStaticRender(bool on);

    const TimelineGeometry& geometry() const { return geo_; }
    LanesScroller* lanes() const { return lanes_; }
    TimelineFooter* footer() const { return footer_; }
    QScrollArea* verticalScroll() const { return vscroll_; }
    const std::vector<TrackHeader*>& headers() const { return headers_; }
    double rowH() const;

    // Geometry inputs of the model as they stand.
    static TimelineInputs inputs(const ProjectModel& model, double width, bool staticRender);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onModel(int field);
    void onResults(int field);
    void onTransport(int field);
    void onView(int field);
    void relayout();
    void rebuildRows();
    void nameScrollers();
    void placePlayhead();
    // Scrolls the track's row and its clip, its end first, into view.
    void reveal(const QString& id);

    ProjectModel& model_;
    WindowState& state_;
    Lang lang_ = Lang::ro;
    bool static_ = false;
    TimelineGeometry geo_;
    QScrollArea* vscroll_ = nullptr;
    QWidget* grid_ = nullptr;
    LanesScroller* lanes_ = nullptr;
    QWidget* hint_ = nullptr;
    TimelineFooter* footer_ = nullptr;
    std::vector<TrackHeader*> headers_;
    double lastPps_ = 0;
    bool lastFit_ = true;
    bool busy_ = false;
    bool again_ = false;
};

} // namespace zuvo::app
