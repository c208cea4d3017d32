#include "views/timeline/playhead_view.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "shell/theme/surface.h"

namespace zuvo::app {

PlayheadView::PlayheadView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setObjectName(QStringLiteral("playhead"));
}

void PlayheadView::place(double x, int height) {
    centre_ = x;
    const double left = std::floor(x) - kHalfW;
    frac_ = x - left;
    setGeometry(int(left), 0, 2 * kHalfW + 1, height);
    update();
}

void PlayheadView::setOpacity(double opacity) {
    if (opacity_ == opacity) return;
    opacity_ = opacity;
    update();
}

void PlayheadView::paintEvent(QPaintEvent*) {
    const Palette pal = themePalette(this);
    QPainter painter(this);
    painter.setOpacity(opacity_);
    const double x = frac_;
    // The shadow: black at half opacity, 1 wider than the line on each side.
    painter.fillRect(QRectF(x - 2, 0, 4, height()), QColor(0, 0, 0, 64));
    painter.fillRect(QRectF(x - 1, 0, 2, height()), pal.accent);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath head;
    head.moveTo(x - 7, 0);
    head.lineTo(x + 7, 0);
    head.lineTo(x, 9);
    head.closeSubpath();
    painter.fillPath(head, pal.accent);
}

} // namespace zuvo::app
