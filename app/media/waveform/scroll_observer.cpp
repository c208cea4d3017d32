/*
 * Show and reparent events lead to attach(), which drops the old connection, walks up the parents
 * and ties report() to the horizontal scroll bar it finds. Bar moves and a zero-delay timer both
 * end in report(), which maps the viewport's left edge into this widget's coordinates and passes
 * it to the handler.
 */
#include "media/waveform/scroll_observer.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

#include "shell/core/log.h"

namespace zuvo::app {

ScrollObserver::ScrollObserver(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

ScrollObserver::~ScrollObserver() { detach(); }

bool ScrollObserver::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::Show || (event->type() == QEvent::ParentChange && isVisible())) attach();
    return handled;
}

void ScrollObserver::detach() {
    if (token_) QObject::disconnect(token_);
    token_ = {};
    area_ = nullptr;
}

void ScrollObserver::attach() {
    detach();
    QAbstractScrollArea* found = nullptr;
    for (QWidget* w = parentWidget(); w && !found; w = w->parentWidget()) found = qobject_cast<QAbstractScrollArea*>(w);
    if (!found) {
        const bool inWindow = parentWidget() != nullptr;
        Log::write(QStringLiteral("scroll"), QStringLiteral("observator: fără NSScrollView (fereastră=%1)")
                                                 .arg(inWindow ? QStringLiteral("true") : QStringLiteral("false")));
        return;
    }
    area_ = found;
    token_ = connect(found->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { report(); });
    // Runs from the event loop, after the show or move has been handled; area_ may be null again
    // by then, which report() checks.
    QTimer::singleShot(0, this, [this] { report(); });
}

void ScrollObserver::report() {
    if (!area_) return;
    const QWidget* viewport = area_->viewport();
    // With this widget at x = 10 in the content and the bar at 310, the viewport's corner maps to
    // 300.
    const QPoint origin = viewport->isAncestorOf(this) ? mapFrom(viewport, QPoint(0, 0))
                                                       : mapFromGlobal(viewport->mapToGlobal(QPoint(0, 0)));
    const double x = origin.x();
    onChange_(std::max(x, 0.0));
}

} // namespace zuvo::app
