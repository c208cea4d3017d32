/*
 * Lays out and draws a row of child segments inside one track, and turns clicks, key steps and
 * accessibility presses into the chosen signal. Nothing here changes the selection on such input:
 * the caller hears the signal and calls setSelected, after which the segments repaint. The
 * segments hold only their index and read labels, colours and selection from the owner. One
 * routine places them, and the resize, the height for a width and segmentRect all rely on it, so
 * they agree on where the lines break.
 */
#include "controls/segmented.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>
#include <limits>

#include "controls/fills.h"
#include "controls/num_fmt.h"

namespace zuvo::app {

namespace {

// Used between neighbours on a line and also between two lines.
constexpr int kSegmentGapPx = 2;
constexpr int kPadPx = 2;
constexpr int kTextPadPx = 9;
// A wrapping switch is never narrower than this, whatever its labels.
constexpr int kMinWrapWidthPx = 100;

} // namespace

// One segment: a button of its own for assistive technologies and the
// pointer; the focus belongs to the whole switch.
class Segment : public Control {
public:
    // The segment is a child of the switch but refuses the focus, so keys go to the switch and its
    // keyStep.
    Segment(Segmented* owner, int index) : Control(owner), owner_(owner), index_(index) {
        setFocusPolicy(Qt::NoFocus);
        setAccessibleName(owner->spec().labels.value(index));
    }

    // Rounded up so the label keeps its full advance: 41.2 pixels become 42, plus 9 on either side
    // makes 60. paintEvent takes the same 18 off again before it shortens the text.
    int naturalWidth() const {
        const QString& label = owner_->spec().labels.at(index_);
        return int(std::ceil(QFontMetricsF(controlFont(owner_->spec().compact)).horizontalAdvance(label))) +
               2 * kTextPadPx;
    }

    bool chosen() const { return owner_->selected() == index_; }
    bool axCheckable() const override { return true; }
    bool axSelected() const override { return chosen(); }
    void axPress() override { choose(); }

protected:
    void paintEvent(QPaintEvent*) override {
        const Palette p = owner_->pal();
        const SegmentedSpec& spec = owner_->spec();
        const double r = Segmented::radiusPx(p) - 1;
        const QRectF face = rect();
        // A tint list shorter than the labels is allowed; segments past its end are lit without a
        // tint.
        std::optional<QColor> tint;
        if (spec.tints && index_ < spec.tints->size()) tint = spec.tints->at(index_);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A segment turned off by itself draws quietly even while the switch as a whole is
        // enabled.
        const bool quiet = owner_->quiet() || !isEnabled();
        if (chosen()) {
            if (quiet) paintInactiveFill(painter, face, r, p);
            else paintActiveFill(painter, face, r, p, tint);
        }
        painter.setFont(controlFont(spec.compact));
        painter.setPen(Segmented::textColor(chosen(), quiet, tint, p));
        const QString label = painter.fontMetrics().elidedText(spec.labels.at(index_), Qt::ElideRight,
                                                               std::max(width() - 2 * kTextPadPx, 0));
        painter.drawText(face, Qt::AlignCenter | Qt::TextSingleLine, label);
    }

    // Accepting the press keeps it from going on to the parent switch and brings the matching
    // release to this segment.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    // The choice falls on release, and only inside the segment, so a press can be called off by
    // dragging away.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) choose();
    }

private:
    // Emits the owner's signal, not the chosen() of this class, which only reads the selection.
    void choose() {
        if (isEnabled()) emit owner_->chosen(index_);
    }

    Segmented* owner_;
    int index_;
};

Segmented::Segmented(SegmentedSpec spec, QWidget* parent) : Control(parent), spec_(std::move(spec)) { rebuild(); }

void Segmented::setSpec(SegmentedSpec spec) {
    spec_ = std::move(spec);
    rebuild();
}

// Emits nothing, so a caller may call it from its chosen handler without starting a loop.
void Segmented::setSelected(std::optional<int> index) {
    if (index == selected_) return;
    selected_ = index;
    update();
    for (Segment* s : segments_) s->update();
}

// off_ is the lasting record and the child's enabled state follows it. An index with no segment
// yet is still recorded, since value() then gives null, and rebuild applies it later. The early
// return keeps duplicates out of off_.
void Segmented::setSegmentEnabled(int index, bool on) {
    if (on == segmentEnabled(index)) return;
    if (on) off_.removeAll(index);
    else off_.append(index);
    if (Segment* s = segments_.value(index)) s->setEnabled(on);
}

// Replaces the children to match the spec. The selection and off_ stay as they were and apply by
// index to the new labels. Layout comes last because placements walks segments_.
void Segmented::rebuild() {
    QSizePolicy policy(spec_.wrap ? QSizePolicy::Preferred : QSizePolicy::Fixed,
                       spec_.wrap ? QSizePolicy::Preferred : QSizePolicy::Fixed);
    // A wrapping switch gets taller as it gets narrower, so the parent layout must ask
    // heightForWidth.
    policy.setHeightForWidth(spec_.wrap);
    setSizePolicy(policy);
    qDeleteAll(segments_);
    segments_.clear();
    for (int i = 0; i < spec_.labels.size(); ++i) {
        auto* s = new Segment(this, i);
        s->setToolTip(spec_.wrap ? spec_.labels.at(i) : QString());
        s->setEnabled(segmentEnabled(i));
        segments_.append(s);
        // A child added to a parent that is already visible stays hidden until it is shown.
        s->show();
    }
    layoutSegments();
    updateGeometry();
    update();
}

// The base of the nested corners: with cornerPx 10 it gives 7, from which a segment takes 6, the
// track 8 and the focus ring 10.
double Segmented::radiusPx(const Palette& palette) { return std::max(palette.cornerPx - 3, 3.0); }
double Segmented::heightPx(bool compact) { return compact ? 22 : 26; }

// The order decides: quiet colours win over the rest, and a flat palette ignores the tint. Only a
// chosen segment on a palette that is not flat gets white text on a dark tint, or else onAccent.
QColor Segmented::textColor(bool chosen, bool quiet, std::optional<QColor> tint, const Palette& palette) {
    if (quiet) return chosen ? palette.text : palette.dim;
    if (!chosen) return palette.flat ? palette.dim : palette.text;
    if (palette.flat) return palette.text;
    return tint && isDark(*tint) ? QColor(Qt::white) : palette.onAccent;
}

// Fills lines from the left; x is measured from the inner edge of the track. With room 100 and
// three segments of 40, the first lies at 0 and the second at 42; the third would end at 124, so
// it starts a second line.
QList<QRect> Segmented::placements(int width, int* lines) const {
    const int left = kOutsetPx + kPadPx;
    // Without wrapping, one line whatever the width.
    const int room = spec_.wrap ? std::max(width - 2 * left, 1) : std::numeric_limits<int>::max();
    const int h = int(heightPx(spec_.compact)) - 2 * kPadPx;
    QList<QRect> out;
    int x = 0, y = kOutsetPx + kPadPx, count = 1;
    for (const Segment* s : segments_) {
        const int w = std::min(s->naturalWidth(), room);
        // The first segment of a line never breaks, so one as wide as the room gets a line to
        // itself and no empty line comes before it.
        if (x > 0 && x + kSegmentGapPx + w > room) {
            x = 0;
            y += h + kSegmentGapPx;
            ++count;
        }
        if (x > 0) x += kSegmentGapPx;
        out.append(QRect(left + x, y, w, h));
        x += w;
    }
    if (lines) *lines = count;
    return out;
}

// An index out of range gives a null rectangle.
QRect Segmented::segmentRect(int index) const { return placements(width()).value(index); }

void Segmented::layoutSegments() {
    const QList<QRect> places = placements(width());
    for (int i = 0; i < segments_.size(); ++i) segments_[i]->setGeometry(places.value(i));
}

// The width of a single line, also when wrapping is on: wrapping is for when the layout grants
// less.
QSize Segmented::sizeHint() const {
    int w = 2 * kPadPx;
    for (int i = 0; i < segments_.size(); ++i) w += segments_[i]->naturalWidth() + (i ? kSegmentGapPx : 0);
    return QSize(w + 2 * kOutsetPx, int(heightPx(spec_.compact)) + 2 * kOutsetPx);
}

// A wrapping switch asks for its widest segment, but for no more than 100 pixels or its one-line
// width. A longer label does not hold it wide; placements narrows that segment to the room.
QSize Segmented::minimumSizeHint() const {
    const QSize whole = sizeHint();
    if (!spec_.wrap) return whole;
    int widest = 0;
    for (const Segment* s : segments_) widest = std::max(widest, s->naturalWidth());
    return QSize(std::min(widest + 2 * (kPadPx + kOutsetPx), std::min(kMinWrapWidthPx, whole.width())), whole.height());
}

// Two lines at normal size take 2 × 22 + 2 for the segments, plus padding and outset. One line
// comes to the same height as sizeHint.
int Segmented::heightForWidth(int width) const {
    int lines = 1;
    placements(width, &lines);
    const int h = int(heightPx(spec_.compact)) - 2 * kPadPx;
    return lines * h + (lines - 1) * kSegmentGapPx + 2 * (kPadPx + kOutsetPx);
}

void Segmented::axPress() {
    if (isEnabled() && !segments_.isEmpty()) emit chosen(selected_.value_or(0));
}

void Segmented::keyStep(int direction, const QKeyEvent&) {
    if (!isEnabled() || segments_.isEmpty()) return;
    // With none chosen, either key chooses the first.
    const int next = selected_ ? *selected_ + direction : 0;
    // Stops at both ends without going round, and a disabled neighbour is not skipped: the key
    // then does nothing.
    if (next >= 0 && next < segments_.size() && segmentEnabled(next)) emit chosen(next);
}

void Segmented::resizeEvent(QResizeEvent* event) {
    layoutSegments();
    Control::resizeEvent(event);
}

void Segmented::paintEvent(QPaintEvent*) {
    const Palette p = pal();
    const double r = radiusPx(p);
    const QRectF face = faceRect();
    QPainter painter(this);
    paintSurface(painter, face, SurfaceKind::inset, p, r + 1);
    if (focusVisible()) paintFocusRing(painter, face, r + 3);
}

void Segmented::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::FontChange)
        for (Segment* s : segments_) s->update();
    Control::changeEvent(event);
}

} // namespace zuvo::app
