/*
 * Paints a turning arc and a progress bar, and reports the bar to assistive technologies. The arc
 * is driven by a timer that runs only while the widget is shown and not rendered statically. The
 * bar keeps one clamped fraction; its painting, its text and its accessible value are all derived
 * from it. The accessible object reads the bar on each query and holds no copy of the figure.
 */
#include "views/common/busy_widgets.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "controls/static_render.h"
#include "shell/theme/surface.h"
#include "views/common/shown_text.h"

namespace zuvo::app {

namespace {

// The bar's percent as its text ("42 %") and as its value (42 of 0…100),
// where screen readers take a progress bar's figure from. Nothing sets it:
// the Increase and Decrease the AT-SPI bridge lists beside a value, as for
// the toolkit's own progress bar, leave it as it is.
class ProgressAccessible : public ShownTextAccessible, public QAccessibleValueInterface {
public:
    explicit ProgressAccessible(ProgressBar* bar)
        : ShownTextAccessible(bar, QAccessible::ProgressBar, [bar] { return bar->percentText(); }) {}
    // Offers the value interface beside those of the base class; without this cast a screen reader
    // would find only the text.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return ShownTextAccessible::interface_cast(type);
    }
    QVariant currentValue() const override { return static_cast<const ProgressBar*>(widget())->percent(); }
    QVariant maximumValue() const override { return 100; }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }
    void setCurrentValue(const QVariant&) override {}
};

QAccessibleInterface* progressFactory(const QString&, QObject* object) {
    // Null for other objects leaves them to the remaining factories.
    if (auto* bar = qobject_cast<ProgressBar*>(object)) return new ProgressAccessible(bar);
    return nullptr;
}

} // namespace

Spinner::Spinner(int sidePx, QWidget* parent) : QWidget(parent), timer_(new QTimer(this)) {
    setFixedSize(sidePx, sidePx);
    timer_->setInterval(80);
    connect(timer_, &QTimer::timeout, this, [this] {
        // Twelve steps of 30° at 80 ms make one turn in 0.96 s.
        angle_ = (angle_ + 30) % 360;
        update();
    });
}

void Spinner::showEvent(QShowEvent*) {
    if (!staticRender(this)) timer_->start();
}

void Spinner::hideEvent(QHideEvent*) { timer_->stop(); }

void Spinner::paintEvent(QPaintEvent*) {
    const Palette pal = themePalette(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double side = std::min(width(), height());
    const double pen = std::max(1.5, side / 7.0);
    // Inset by half the pen, since a stroke is centred on its path: a side of 14 gives a pen of 2
    // and a box from 1 to 13.
    const QRectF box(pen / 2, pen / 2, side - pen, side - pen);
    QColor track = pal.accent;
    track.setAlphaF(0.2f);
    painter.setPen(QPen(track, pen));
    painter.drawEllipse(box);
    painter.setPen(QPen(pal.accent, pen, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock. So 90 starts at
    // the top, and the minus signs make the 100° arc and its motion clockwise.
    painter.drawArc(box, (90 - angle_) * 16, -100 * 16);
}

ProgressBar::ProgressBar(int widthPx, QWidget* parent) : QWidget(parent) {
    // A static initialiser runs once, so the factory is installed with the first bar and not again
    // for later ones.
    static const bool installed = (QAccessible::installFactory(progressFactory), true);
    (void)installed;
    setFixedSize(widthPx, kHeightPx);
}

int ProgressBar::percent() const { return int(std::trunc(fraction_ * 100)); }

QString ProgressBar::percentText() const { return QString::number(percent()) + QStringLiteral(" %"); }

void ProgressBar::setFraction(double fraction) {
    // NaN is caught first because clamp would let it through.
    const double f = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
    if (f == fraction_) return;
    // Taken before fraction_ changes, as percent() is computed from it.
    const int before = percent();
    fraction_ = f;
    update();
    // A step from 0.421 to 0.425 repaints the bar but announces nothing, as both read 42 %.
    if (percent() == before) return;
    ShownTextAccessible::tellChanged(this, QString::number(before) + QStringLiteral(" %"), percentText());
    QAccessibleValueChangeEvent changed(this, percent());
    QAccessible::updateAccessibility(&changed);
}

void ProgressBar::paintEvent(QPaintEvent*) {
    const Palette pal = themePalette(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF all(0, 0, width(), height());
    const double r = height() / 2.0;
    QColor track = pal.accent;
    track.setAlphaF(0.18f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(track);
    painter.drawRoundedRect(all, r, r);
    if (fraction_ <= 0) return;
    painter.setBrush(pal.accent);
    // Never narrower than the bar is high, so the rounded ends keep their shape: at 1 % of 100 px
    // the fill is 6 px wide, not 1.
    painter.drawRoundedRect(QRectF(0, 0, std::max(height() * 1.0, width() * fraction_), height()), r, r);
}

} // namespace zuvo::app
