/*
 * Scrolls a column of track lanes under a ruler and turns mouse presses into scrub signals. The
 * child widgets do not travel with the content: they are placed across the viewport, and each
 * change of scroll position, size or content runs layoutChildren(), which hands them the new
 * offset. offset() is the shared link between viewport x and timeline x, used for layout, painting
 * and mouse positions alike. A held press is remembered in pressAt_ until it ends in either
 * gestureEnded or gestureLost.
 */
#include "views/timeline/lanes_scroller.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

#include "base/samples.h"
#include "media/waveform/scroll_observer.h"
#include "media/waveform/window_ruler.h"
#include "shell/theme/surface.h"
#include "views/timeline/playhead_view.h"

namespace zuvo::app {

namespace {

constexpr double kPad = TimelineGeometry::kLanePad;
constexpr int kRulerH = int(TimelineGeometry::kRulerH);
constexpr int kGap = int(TimelineGeometry::kRowGap);

} // namespace

LanesScroller::LanesScroller(QWidget* parent) : QAbstractScrollArea(parent) {
    setObjectName(QStringLiteral("lanesScroll"));
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    viewport()->setObjectName(QStringLiteral("lanesColumn"));
    setAutoFillBackground(false);
    ruler_ = new WindowRuler(viewport());
    ruler_->setObjectName(QStringLiteral("ruler"));
    // Presses on the ruler fall through to the viewport, so scrubbing works there too.
    ruler_->setAttribute(Qt::WA_TransparentForMouseEvents);
    observer_ = new ScrollObserver(viewport());
    observer_->setObjectName(QStringLiteral("scrollObserver"));
    playhead_ = new PlayheadView(viewport());
    playhead_->hide();
}

double LanesScroller::offset() const {
    if (content_.staticRender) return -kPad;
    // At scroll value 0 the left edge shows timeline x -kPad, which leaves a margin before the
    // content.
    return horizontalScrollBar()->value() - kPad;
}

int LanesScroller::columnHeight() const {
    if (content_.rows == 0) return kRulerH + kGap + 120;
    // Rounds the row height as layoutChildren() does, so the playhead ends exactly at the foot of
    // the last lane.
    return kRulerH + content_.rows * (kGap + int(std::lround(content_.rowH)));
}

void LanesScroller::setContent(const Content& content) {
    content_ = content;
    setHorizontalScrollBarPolicy(content.staticRender ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    // The range comes first because setting it can clamp the scroll value, which the layout then
    // reads. The explicit layout is still needed when the value stays the same.
    updateRange();
    layoutChildren();
    viewport()->update();
}

void LanesScroller::setLanes(std::vector<LaneSpec> specs) {
    // layoutChildren() indexes specs_ by lane, so both lists must have equal length before it
    // runs. Existing widgets are reused, and only the difference is deleted or created at the end.
    specs_ = std::move(specs);
    while (lanes_.size() > specs_.size()) {
        delete lanes_.back();
        lanes_.pop_back();
    }
    while (lanes_.size() < specs_.size()) {
        auto* lane = new LaneView(viewport());
        lane->setObjectName(QStringLiteral("lane%1").arg(lanes_.size()));
        lane->show();
        lanes_.push_back(lane);
    }
    // New siblings are stacked on top, so the playhead has to be raised above them again.
    playhead_->raise();
    layoutChildren();
}

void LanesScroller::setPlayhead(std::optional<std::int64_t> samples) {
    playheadSamples_ = samples;
    placePlayhead();
}

void LanesScroller::placePlayhead() {
    if (!playheadSamples_) {
        playhead_->hide();
        return;
    }
    // The playhead counts from timeline x 0; istart is not subtracted here, unlike for a clip's
    // start.
    const double x = content_.geo.pps * double(*playheadSamples_) / kProjectRateHz;
    playhead_->setOpacity(content_.opacity);
    playhead_->place(x - offset(), columnHeight());
    playhead_->show();
}

void LanesScroller::centreOnPlayhead() {
    const double x =
        kPad + std::max(content_.geo.pps * double(playheadSamples_.value_or(0)) / kProjectRateHz, 0.0) + 0.5;
    // The scroll bar clamps the value, so near either end of the content the playhead sits off
    // centre.
    horizontalScrollBar()->setValue(int(std::lround(x - viewport()->width() / 2.0)));
}

void LanesScroller::bringIntoView(double from, double to) {
    // The view shows timeline x from value − kPad over the viewport's width.
    const double showsTo = to + 2 * kPad - viewport()->width(); // the least value that shows `to`
    // Moves only as far as needed, and the right end wins if the span does not fit. Supposing a
    // kPad of 10 and a viewport of 800, the span 1000..1200 gives showsTo 420: a value of 0
    // becomes 420, 1500 becomes 1000, and 600 stays. For 1000..2000 showsTo is 1220, and the start
    // is cut off.
    double value = horizontalScrollBar()->value();
    if (value < showsTo) value = showsTo;
    if (value > from) value = std::max(from, showsTo);
    horizontalScrollBar()->setValue(int(std::lround(value)));
}

void LanesScroller::updateRange() {
    QScrollBar* bar = horizontalScrollBar();
    if (content_.staticRender) {
        bar->setRange(0, 0);
        return;
    }
    const double total = content_.geo.contentW + 2 * kPad;
    const int vw = viewport()->width();
    // Content narrower than the viewport gives an empty range instead of a negative one.
    bar->setRange(0, int(std::max(std::ceil(total - vw), 0.0)));
    bar->setPageStep(std::max(vw, 1));
    bar->setSingleStep(20);
}

void LanesScroller::layoutChildren() {
    const TimelineGeometry& g = content_.geo;
    const double o = offset();
    const int vw = viewport()->width();
    // The ruler covers the visible window, cut to the viewport.
    const double left = std::max(g.visX, o);
    const double right = std::min(g.visX + g.visW, o + vw);
    if (left < right) {
        ruler_->setGeometry(int(std::floor(left - o)), 0, int(std::ceil(right - left)), kRulerH);
        ruler_->setSpec({.istart = g.istart,
                         .pps = g.pps,
                         .visX = std::floor(left - o) + o,
                         .visW = right - left,
                         .lang = content_.lang});
        ruler_->setOpacity(content_.opacity);
        ruler_->show();
    } else {
        ruler_->hide();
    }
    const int rowH = int(std::lround(content_.rowH));
    for (std::size_t i = 0; i < lanes_.size(); ++i) {
        // Works on a copy: the geometry fields and the opacity are overwritten here, so whatever
        // setLanes() received in them has no effect.
        LaneSpec spec = specs_[i];
        spec.istart = g.istart;
        spec.pps = g.pps;
        spec.contentW = g.contentW;
        spec.visX = g.visX;
        spec.visW = g.visW;
        spec.rowH = rowH;
        spec.offset = o;
        spec.opacity = content_.opacity;
        lanes_[i]->setGeometry(0, kRulerH + kGap + int(i) * (rowH + kGap), vw, rowH);
        lanes_[i]->setSpec(std::move(spec));
    }
    // Keeps this one-pixel widget at timeline x 0, so it moves with every scroll step although the
    // lanes stay put.
    observer_->setGeometry(int(std::lround(-o)), 0, 1, 1);
    placePlayhead();
}

void LanesScroller::scrollContentsBy(int, int) {
    layoutChildren();
    viewport()->update();
}

void LanesScroller::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // Range and page step depend on the viewport's width, and the layout on the resulting scroll
    // value.
    updateRange();
    layoutChildren();
}

void LanesScroller::paintEvent(QPaintEvent*) {
    // The rule at the foot of the ruler row, across the whole content.
    QPainter painter(viewport());
    painter.setOpacity(content_.opacity);
    const double o = offset();
    const double left = std::max(0.0, o);
    const double right = std::min(content_.geo.contentW, o + viewport()->width());
    if (left < right) painter.fillRect(QRectF(left - o, kRulerH - 1, right - left, 1), themePalette(this).line);
}

std::int64_t LanesScroller::sampleAt(double viewportX) const { return content_.geo.seekSample(viewportX + offset()); }

void LanesScroller::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
    // A set pressAt_ also marks a running gesture; the move and release handlers ignore events
    // without it.
    pressAt_ = event->position();
    emit scrubbed(sampleAt(event->position().x()));
}

void LanesScroller::mouseMoveEvent(QMouseEvent* event) {
    if (!pressAt_) return;
    emit scrubbed(sampleAt(event->position().x()));
}

void LanesScroller::mouseReleaseEvent(QMouseEvent* event) {
    if (!pressAt_ || event->button() != Qt::LeftButton) return;
    const QPointF d = event->position() - *pressAt_;
    // Cleared before the signal, so that a slot which hides the widget does not cause gestureLost
    // as well. The distance is measured straight from press to release: an offset of (3, 4) counts
    // as 5 pixels, whatever the path between.
    pressAt_.reset();
    emit gestureEnded(sampleAt(event->position().x()), std::hypot(d.x(), d.y()) > kDragPx);
}

void LanesScroller::loseGesture() {
    // Several of these events can follow one another, or come after a normal release; only the
    // first during a held press emits.
    if (!pressAt_) return;
    pressAt_.reset();
    emit gestureLost();
}

bool LanesScroller::event(QEvent* event) {
    if (event->type() == QEvent::WindowDeactivate || event->type() == QEvent::Hide) loseGesture();
    return QAbstractScrollArea::event(event);
}

bool LanesScroller::viewportEvent(QEvent* event) {
    // The viewport receives this event, not the scroll area, so event() would not see it.
    if (event->type() == QEvent::UngrabMouse) loseGesture();
    return QAbstractScrollArea::viewportEvent(event);
}

} // namespace zuvo::app
