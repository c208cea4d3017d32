/*
 * Ties the docked picture's height to one stored number. Dragging the handle writes that number to
 * the settings; the dock hears the change, works out a budget from it and the column's height, and
 * passes the budget to the monitor view above the handle. The same refresh() decides whether the
 * dock shows, and it also runs when the monitor's reference, mode or display size changes or the
 * parent is resized. Once built, handle and dock meet only through the settings key.
 */
#include "views/video/video_dock.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "shell/core/settings.h"
#include "video/monitor/video_monitor.h"
#include "views/common/window_state.h"
#include "views/video/video_monitor_view.h"
#include "views/video/video_texts.h"

namespace zuvo::app {

namespace {
const QString kVideoH = QStringLiteral("videoH");
}

VideoSizeHandle::VideoSizeHandle(WindowState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setFixedHeight(10);
    setCursor(Qt::SizeVerCursor);
    setToolTip(L(K::videoSizeHandle, state_.lang()));
    connect(&state_, &WindowState::changed, this, [this] { setToolTip(L(K::videoSizeHandle, state_.lang())); });
}

void VideoSizeHandle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const Palette p = state_.pal();
    const double mid = height() / 2.0;
    // Drawn before antialiasing is turned on: at the fixed height of 10 the line spans 4.5 to 5.5,
    // which smoothing would spread over two pixel rows.
    painter.fillRect(QRectF(0, mid - 0.5, width(), 1), p.line);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor dim = p.dim;
    dim.setAlphaF(0.6);
    painter.setPen(Qt::NoPen);
    painter.setBrush(dim);
    painter.drawRoundedRect(QRectF(width() / 2.0 - 18, mid - 1.5, 36, 3), 1.5, 1.5);
}

void VideoSizeHandle::mousePressEvent(QMouseEvent* event) {
    pressed_ = true;
    dragging_ = false;
    pressY_ = event->position().y();
}

void VideoSizeHandle::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed_) return;
    const double dy = event->position().y() - pressY_;
    // Movement under one pixel does not start a drag, so a plain click leaves the stored height
    // alone. Once a drag has begun, smaller distances count too.
    if (!dragging_ && std::abs(dy) < 1) return;
    dragging_ = true;
    // Each event adds a quarter of the whole translation so far.
    Settings& s = state_.settings();
    s.setNumber(kVideoH, videoview::draggedHeight(s.number(kVideoH, VideoDock::kDefaultHeight), dy));
}

void VideoSizeHandle::mouseReleaseEvent(QMouseEvent*) { pressed_ = dragging_ = false; }

VideoDock::VideoDock(WindowState& state, VideoMonitor& monitor, QWidget* parent)
    : QWidget(parent), state_(state), monitor_(monitor) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    view_ = new VideoMonitorView(state, false, this);
    handle_ = new VideoSizeHandle(state, this);
    stack->addWidget(view_);
    stack->addWidget(handle_);
    // refresh() does not read the display size itself, but the budget it sets makes the view work
    // out its picture height again, and that depends on the size.
    connect(&monitor_, &VideoMonitor::changed, this, [this](VideoMonitor::Field f) {
        if (f == VideoMonitor::Field::Ref || f == VideoMonitor::Field::Mode || f == VideoMonitor::Field::DisplaySize)
            refresh();
    });
    connect(&state_.settings(), &Settings::changed, this, [this](const QString& key) {
        if (key == kVideoH) refresh();
    });
    if (parent) parent->installEventFilter(this);
    refresh();
}

// The parent's height, since the dock's own height follows from the budget and would feed back
// into it.
double VideoDock::availableHeight() const { return parentWidget() ? parentWidget()->height() : height(); }

void VideoDock::refresh() {
    setVisible(monitor_.ref().has_value() && monitor_.mode() == VideoMode::Docked);
    const double videoH = state_.settings().number(kVideoH, kDefaultHeight);
    // Set even while the dock is hidden, so the picture already has its height when the dock
    // appears.
    view_->setPictureBudget(videoview::dockBudget(availableHeight(), videoH));
}

bool VideoDock::eventFilter(QObject* watched, QEvent* event) {
    // The parent's resize is only observed; the base class's answer lets the event go on to the
    // parent.
    if (watched == parentWidget() && event->type() == QEvent::Resize) refresh();
    return QWidget::eventFilter(watched, event);
}

} // namespace zuvo::app
