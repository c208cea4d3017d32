/*
 * Draws the time scale in three stages: ticks() turns the spec and the width into tick positions
 * with their texts, labels() decides which texts fit and where, and paintRuler() draws the results
 * of both. The step is chosen first, since it fixes both the distance of the ticks and the
 * decimals of their labels. The stages keep no state between calls, and labels() gets its text
 * measure as a function, so the layout needs no painter. WindowRuler holds the spec and the
 * opacity and runs the whole chain again at each paint.
 */
#include "media/waveform/window_ruler.h"

#include <QFontMetricsF>
#include <QPainter>

#include <array>
#include <cmath>
#include <limits>

#include "base/samples.h"
#include "shell/core/number_text.h"
#include "shell/theme/surface.h"

namespace zuvo::app {

namespace {

// Up to three hours: a project of hours that fits the window keeps its
// labels apart.
constexpr std::array kSteps{0.0005, 0.001, 0.002, 0.005,  0.01,   0.02,   0.05,   0.1,    0.2,
                            0.5,    1.0,   2.0,   5.0,    10.0,   15.0,   30.0,   60.0,   120.0,
                            300.0,  600.0, 900.0, 1200.0, 1800.0, 3600.0, 7200.0, 10800.0};

// Built on first use and not at program start, because a QFont needs the application object to
// exist.
const QFont& tickFont() {
    static const QFont font = [] {
        QFont f;
        f.setPixelSize(10); // the system font's digits are of equal width
        return f;
    }();
    return font;
}

} // namespace

namespace RulerScale {

// At 120 pixels per second, 0.5 s would give 60 pixels, which is too close, so the step is 1 s at
// 120 pixels.
double step(double pps) {
    for (const double s : kSteps)
        if (s * pps >= kMinTickPx) return s;
    return kSteps.back();
}

int decimals(double step) {
    if (step < 0.001) return 4;
    if (step < 0.01) return 3;
    if (step < 0.1) return 2;
    if (step < 1) return 1;
    return 0;
}

QString label(double seconds, int decimals, Lang lang) {
    const double t = std::max(seconds, 0.0);
    // The clock form needs a step of whole seconds: 75 reads "1:15" and 3725 reads "1:02:05". At a
    // finer step 75 stays in seconds, so that its decimals are not lost.
    if (t >= 60 && decimals == 0) {
        const auto whole = static_cast<long long>(t);
        if (whole >= 3600) return QString::asprintf("%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
        return QString::asprintf("%lld:%02lld", whole / 60, whole % 60);
    }
    return numberText(t, decimals, lang) + QStringLiteral(" s");
}

} // namespace RulerScale

std::vector<RulerScale::Tick> RulerScale::ticks(const RulerSpec& spec, double widthPx) {
    std::vector<Tick> out;
    // Written as a negation so that a NaN is refused too. A zero scale would divide by zero below,
    // and the loop needs finite bounds to end.
    if (!(spec.pps > 0) || !std::isfinite(spec.pps) || !std::isfinite(spec.visX)) return out;
    const double s = step(spec.pps);
    const int d = decimals(s);
    // With a left edge at 10.3 s, a width of 600 pixels, 120 pixels per second and a step of 1 s,
    // last is 16.3. The ticks then run from 10 s at x = -36 to 16 s at x = 684.
    const double left = double(spec.istart) / kProjectRateHz + spec.visX / spec.pps;
    const double last = left + widthPx / spec.pps + s;
    // Ticks are counted, not summed, so that long timelines keep their places.
    for (double i = std::floor(left / s); s * i <= last; i += 1) {
        const double t = s * i;
        out.push_back({spec.pps * (t - left), t, label(t, d, spec.lang)});
    }
    return out;
}

std::vector<RulerScale::Label> RulerScale::labels(const std::vector<Tick>& ticks, double widthPx,
                                                  const std::function<double(const QString&)>& textWidthPx) {
    constexpr double kGapPx = 3, kApartPx = 4;
    std::vector<Label> out;
    double taken = -std::numeric_limits<double>::infinity(); // right end of the last label
    for (const Tick& tick : ticks) {
        const double w = textWidthPx(tick.text);
        double x = tick.x + kGapPx;
        // In a ruler of 500 pixels, a text 30 wide at tick 480 would end at 513, so it starts at
        // 470 instead.
        if (x + w > widthPx) {
            if (tick.x > widthPx) continue;
            x = std::max(widthPx - w, tick.x - kGapPx - w);
        }
        if (x < taken + kApartPx) continue;
        out.push_back({x, tick.text});
        taken = x + w;
    }
    return out;
}

void paintRuler(QPainter& painter, const QSizeF& size, const RulerSpec& spec, const Palette& palette) {
    const double h = size.height();
    painter.save();
    painter.setFont(tickFont());
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(palette.dim, 1));
    const std::vector<RulerScale::Tick> ticks = RulerScale::ticks(spec, size.width());
    for (const auto& tick : ticks) painter.drawLine(QPointF(tick.x, h - 8), QPointF(tick.x, h));
    // The measure must use the font the painter draws with, or the gaps that labels() keeps would
    // not match the drawn texts.
    const QFontMetricsF metrics(tickFont());
    // The text box is 40 high around y = 8, so the labels are centred on that height whatever the
    // font's own metrics.
    for (const auto& label :
         RulerScale::labels(ticks, size.width(), [&](const QString& text) { return metrics.horizontalAdvance(text); }))
        painter.drawText(QRectF(label.x, 8 - 20, 400, 40), Qt::AlignLeft | Qt::AlignVCenter, label.text);
    painter.restore();
}

WindowRuler::WindowRuler(QWidget* parent) : QWidget(parent) {}

void WindowRuler::setSpec(const RulerSpec& spec) {
    spec_ = spec;
    update();
}

void WindowRuler::setOpacity(double opacity) {
    if (opacity == opacity_) return;
    opacity_ = opacity;
    update();
}

void WindowRuler::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setOpacity(opacity_);
    paintRuler(painter, size(), spec_, themePalette(this));
}

} // namespace zuvo::app
