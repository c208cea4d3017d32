/*
 * Draws a waveform as one horizontal band per channel, either as a line through the raw samples or
 * as one min/max bar per pixel column. paintWave() works out the bands and chooses between the two
 * by zoom and by whether raw samples are at hand. The bars come through the spec's
 * WaveColumnCache, which reads only the columns it does not hold, or straight from the waveform
 * when the spec has no cache; both ways take their spans from WaveGeometry::column(). WaveCanvas
 * keeps the spec and its cache between paints and asks only for the exposed strip.
 */
#include "media/waveform/wave_canvas.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "media/waveform/wave_fills.h"
#include "shell/theme/surface.h"

namespace zuvo::app {

namespace {

// Far beyond any widget: keeps huge sample values drawable.
constexpr double kFarPx = 1e6;

// The clamp must come before the cast, as casting a double outside the integer's range is
// undefined. With 100 frames, 1e300 becomes 101 and -5 becomes -1.
std::int64_t clampedFrame(double frame, std::int64_t frames) {
    if (std::isnan(frame)) return -1;
    return static_cast<std::int64_t>(std::clamp(frame, -1.0, double(frames) + 1));
}

double channelGain(const WaveCanvasSpec& spec, int k) {
    return k < int(spec.chanGain.size()) ? spec.level * spec.chanGain[std::size_t(k)] : spec.level;
}

// gain alone decides the clip marks, while scale, which is gain times the vertical zoom, sets the
// drawn height; so zooming in vertically adds no marks.
struct Band {
    double centre = 0;
    double half = 0;  // h
    double gain = 1;  // g
    double scale = 1; // a
};

void paintSamples(QPainter& painter, const WaveCanvasSpec& spec, const Band& band, const float* raw,
                  std::int64_t frames, double width, double fromX, double toX, const QColor& colour) {
    const double s = WaveGeometry::samplesPerPixel(spec.pps);
    const double d = double(spec.istart - spec.origin);
    // One frame beyond each edge of the strip keeps the line continuous.
    const double left = std::max(fromX, 0.0);
    const double right = std::min(toX, width);
    std::int64_t first = clampedFrame(std::floor(s * (spec.visX + left) + d) - 1, frames);
    std::int64_t last = clampedFrame(std::ceil(s * (right + spec.visX) + d) + 1, frames);
    last = std::max<std::int64_t>(std::min(frames - 1, last), 0);
    if (first > last) return;
    first = std::max<std::int64_t>(first, 0);

    QPainterPath line;
    // Kept between paints to reuse its memory, hence the clear(). The points go in by ascending x,
    // the order in which fillDots() scans them.
    thread_local std::vector<QPointF> marks;
    marks.clear();
    const bool dots = WaveGeometry::dots(spec.pps);
    bool open = false;
    for (std::int64_t j = first; j <= last; ++j) {
        const float v = raw[j];
        if (!std::isfinite(v)) {
            open = false; // a sample that is not a number breaks the line
            continue;
        }
        const QPointF p(WaveGeometry::frameX(spec, j),
                        std::clamp(band.centre - band.half * band.scale * double(v), -kFarPx, kFarPx));
        if (open) line.lineTo(p);
        else line.moveTo(p);
        open = true;
        if (dots) marks.push_back(p);
    }
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.strokePath(line, QPen(colour, 1));
    if (dots) fillDots(painter, marks, 1.5, colour);
}

void paintBars(QPainter& painter, const WaveCanvasSpec& spec, int k, const Band& band, double width, double fromX,
               double toX, const QColor& colour, const QColor& warn) {
    const std::int64_t frames = spec.wave->frames();
    const int columns = int(std::ceil(width));
    const int x0 = std::max(0, int(std::floor(fromX)));
    // toX may be the default 1e300, which does not fit an int, so it is capped before the cast.
    const int x1 = std::min(columns, int(std::ceil(std::min(toX, 1e9))));
    if (x0 >= x1) return;
    thread_local std::vector<std::optional<WaveColumn>> cols;
    if (spec.cache) {
        spec.cache->columns(spec, k, x0, x1, cols);
    } else {
        cols.resize(std::size_t(x1 - x0));
        for (int x = x0; x < x1; ++x) {
            const auto span = WaveGeometry::column(spec, x, frames);
            cols[std::size_t(x - x0)] = spec.wave->column(k, span.from, span.to);
        }
    }
    std::vector<QRectF> bars;
    std::vector<QRectF> marks;
    bars.reserve(std::size_t(x1 - x0));
    for (int x = x0; x < x1; ++x) {
        const auto& col = cols[std::size_t(x - x0)];
        if (!col) continue;
        const double lo = col->lo;
        const double hi = col->hi;
        if (!std::isfinite(lo) || !std::isfinite(hi) || lo > hi) continue;
        const double top = band.centre - band.half * std::clamp(band.scale * hi, -1.0, 1.0);
        const double bottom = band.centre - band.half * std::clamp(band.scale * lo, -1.0, 1.0);
        // A constant column has lo equal to hi; the minimum height gives it a bar all the same.
        bars.emplace_back(x, top, 1, std::max(bottom - top, 1.0));
        if (band.gain * std::abs(hi) > 1 || band.gain * std::abs(lo) > 1)
            marks.emplace_back(x, band.centre - band.half - 1, 1, 2);
    }
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    fillBars(painter, bars);
    painter.setBrush(warn);
    painter.drawRects(marks.data(), int(marks.size()));
    painter.setBrush(Qt::NoBrush);
}

const QFont& labelFont() {
    static const QFont font = [] {
        QFont f;
        f.setPixelSize(9);
        f.setWeight(QFont::Medium);
        return f;
    }();
    return font;
}

} // namespace

void WaveColumnCache::keep(const WaveCanvasSpec& spec) {
    const WaveSource& wave = *spec.wave;
    const std::int64_t shift = spec.istart - spec.origin;
    // visX 10.25 splits into 10 and 0.25, and -0.25 into -1 and 0.75. Scrolling from 10.25 to
    // 37.25 leaves the fraction alone, so what was drawn at x = 30 is found again at x = 3, both
    // being column 40.
    const double fraction = spec.visX - std::floor(spec.visX);
    if (&wave == wave_ && wave.frames() == frames_ && wave.channels() == channels_ && spec.pps == pps_ &&
        shift == shift_ && fraction == fraction_)
        return;
    // The new epoch makes all filled slots stale at once without touching them. After clear()
    // wave_ is null and matches no waveform, so the next call comes here.
    wave_ = &wave;
    frames_ = wave.frames();
    channels_ = wave.channels();
    pps_ = spec.pps;
    shift_ = shift;
    fraction_ = fraction;
    if (++epoch_ == 0) { // after four billion zooms: start the slots afresh
        // Finding slots_ empty, columns() allocates new ones, whose epoch 0 never matches.
        slots_.clear();
        epoch_ = 1;
    }
}

void WaveColumnCache::columns(const WaveCanvasSpec& spec, int ch, int x0, int x1,
                              std::vector<std::optional<WaveColumn>>& out) {
    const WaveSource& wave = *spec.wave;
    const std::int64_t frames = wave.frames();
    out.resize(std::size_t(std::max(x1 - x0, 0)));
    lastReads_ = 0;
    // Columns are told apart by whole pixels of visX + x: two canvases
    // scrolled by the same fraction of a pixel work out the same sum for
    // the same column, and so the same span.
    if (!(std::abs(spec.visX) < 0x1p52) || ch < 0 || ch >= wave.channels()) {
        for (int x = x0; x < x1; ++x) {
            const auto span = WaveGeometry::column(spec, x, frames);
            out[std::size_t(x - x0)] = wave.column(ch, span.from, span.to);
        }
        lastReads_ = std::max(x1 - x0, 0);
        return;
    }
    // Must come first: it sets channels_ and epoch_, which the steps below use.
    keep(spec);
    const std::size_t size = std::size_t(channels_) * std::size_t(kSlots);
    if (slots_.size() != size) slots_.assign(size, Slot{});
    Slot* mine = slots_.data() + std::size_t(ch) * std::size_t(kSlots);
    const auto whole = std::int64_t(std::floor(spec.visX));
    struct Missing {
        int x;
        WaveGeometry::Span span;
    };
    thread_local std::vector<Missing> missing;
    missing.clear();
    for (int x = x0; x < x1; ++x) {
        // The mask works for negative columns too: -1 goes to slot 8191. Columns 40 and 8232 share
        // slot 40, so the stored column has to match as well as the epoch.
        const Slot& slot = mine[(whole + x) & (kSlots - 1)];
        if (slot.epoch == epoch_ && slot.column == whole + x)
            out[std::size_t(x - x0)] = slot.some ? std::optional(slot.value) : std::nullopt;
        else missing.push_back({x, WaveGeometry::column(spec, x, frames)});
    }
    // Columns read from the file lie apart in it: ask for the ones a few
    // columns ahead early, so that their reads overlap.
    constexpr std::size_t kAhead = 8;
    for (std::size_t i = 0; i < missing.size(); ++i) {
        if (i + kAhead < missing.size()) wave.prefetch(ch, missing[i + kAhead].span.from, missing[i + kAhead].span.to);
        const auto [x, span] = missing[i];
        const auto col = wave.column(ch, span.from, span.to);
        // A column without a value is stored as well, with `some` false, so that it isn't read
        // again.
        mine[(whole + x) & (kSlots - 1)] = {whole + x, epoch_, col.value_or(WaveColumn{}), col.has_value()};
        out[std::size_t(x - x0)] = col;
    }
    lastReads_ = int(missing.size());
}

namespace WaveGeometry {

// The spans of neighbours meet: at 1.5 samples per pixel and no offset, column 0 gets 0 to 2 and
// column 1 gets 2 to 3.
Span column(const WaveCanvasSpec& spec, double x, std::int64_t frames) {
    const double s = samplesPerPixel(spec.pps);
    const double d = double(spec.istart - spec.origin);
    return {clampedFrame(std::ceil(s * (spec.visX + x) + d), frames),
            clampedFrame(std::ceil(s * (spec.visX + x + 1) + d), frames)};
}

double frameX(const WaveCanvasSpec& spec, std::int64_t j) {
    return double(j - (spec.istart - spec.origin)) / samplesPerPixel(spec.pps) - spec.visX;
}

} // namespace WaveGeometry

void paintWave(QPainter& painter, const QSizeF& size, const WaveCanvasSpec& spec, const Palette& palette, double fromX,
               double toX) {
    const WaveSource* wave = spec.wave;
    if (!wave || wave->channels() < 1) return;
    // Written so that NaN is turned away along with zero, by which samplesPerPixel() would divide.
    if (!(spec.pps > 0) || !std::isfinite(spec.pps)) return;
    painter.save();
    const int nch = wave->channels();
    const double width = size.width();
    const double b = size.height() / nch;
    QColor colour = spec.color;
    if (spec.muted) {
        colour = palette.dim;
        colour.setAlphaF(palette.dim.alphaF() * 0.55);
    }
    const bool perSample = WaveGeometry::perSample(spec.pps);
    for (int k = 0; k < nch; ++k) {
        Band band;
        band.centre = b * (k + 0.5);
        // Two pixels stay free above and below: a band of 40 has a half of 18, and paintBars()
        // puts its clip marks on rows 1 and 2.
        band.half = b / 2 - 2;
        band.gain = channelGain(spec, k);
        band.scale = spec.vzoom * band.gain;

        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(QPen(palette.line, 0.5));
        painter.drawLine(QPointF(0, band.centre), QPointF(width, band.centre));

        if (std::isfinite(band.scale) && std::isfinite(band.gain)) {
            // Without raw samples even a close zoom falls back to bars.
            const float* raw = wave->raw(k);
            if (perSample && raw) paintSamples(painter, spec, band, raw, wave->frames(), width, fromX, toX, colour);
            else paintBars(painter, spec, k, band, width, fromX, toX, colour, palette.warn);
        }

        if (nch == 2 && spec.labels.size() >= 2) {
            painter.setRenderHint(QPainter::Antialiasing, true);
            painter.setFont(labelFont());
            painter.setPen(palette.dim);
            // The box is 40 high and centred 7 pixels below the top of the band, so the text is
            // centred there whatever its height.
            const QRectF box(4, b * k + 7 - 20, std::max(width - 4, 0.0), 40);
            painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, spec.labels[k]);
        }
        if (nch == 2 && k == 0) {
            painter.setRenderHint(QPainter::Antialiasing, false);
            painter.setPen(QPen(palette.line, 1));
            painter.drawLine(QPointF(0, b), QPointF(width, b));
        }
    }
    painter.restore();
}

WaveCanvas::WaveCanvas(QWidget* parent) : QWidget(parent) {}

void WaveCanvas::setSpec(WaveCanvasSpec spec) {
    spec_ = std::move(spec);
    // Replaces any cache the caller's spec pointed to. The waveform itself isn't owned and must
    // stay alive while the canvas can still paint it.
    spec_.cache = &cache_;
    cache_.clear();
    update();
}

void WaveCanvas::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QRect exposed = event->rect();
    // QRect::right() is the last column inside, so one more gives the exclusive end that
    // paintWave() takes.
    paintWave(painter, size(), spec_, themePalette(this), exposed.left(), exposed.right() + 1);
}

} // namespace zuvo::app
