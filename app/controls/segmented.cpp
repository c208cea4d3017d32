#include "controls/segmented.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

#include "controls/fills.h"
#include "controls/num_fmt.h"

namespace zuvo::app {

namespace {

constexpr int kSegmentGapPx = 2;
constexpr int kPadPx = 2;
constexpr int kTextPadPx = 9;

} // namespace

// One segment: a button of its own for assistive technologies and the
// pointer; the focus belongs to the whole switch.
class Segment : public Control {
public:
    Segment(Segmented* owner, int index) : Control(owner), owner_(owner), index_(index) {
        setFocusPolicy(Qt::NoFocus);
        setAccessibleName(owner->spec().labels.value(index));
    }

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
        std::optional<QColor> tint;
        if (spec.tints && index_ < spec.tints->size()) tint = spec.tints->at(index_);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (chosen()) {
            if (owner_->quiet()) paintInactiveFill(painter, face, r, p);
            else paintActiveFill(painter, face, r, p, tint);
        }
        painter.setFont(controlFont(spec.compact));
        painter.setPen(Segmented::textColor(chosen(), owner_->quiet(), tint, p));
        painter.drawText(face, Qt::AlignCenter | Qt::TextSingleLine, spec.labels.at(index_));
    }

    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) choose();
    }

private:
    void choose() {
        if (owner_->isEnabled()) emit owner_->chosen(index_);
    }

    Segmented* owner_;
    int index_;
};

Segmented::Segmented(SegmentedSpec spec, QWidget* parent) : Control(parent), spec_(std::move(spec)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    rebuild();
}

void Segmented::setSpec(SegmentedSpec spec) {
    spec_ = std::move(spec);
    rebuild();
}

void Segmented::setSelected(std::optional<int> index) {
    if (index == selected_) return;
    selected_ = index;
    update();
    for (Segment* s : segments_) s->update();
}

void Segmented::rebuild() {
    qDeleteAll(segments_);
    segments_.clear();
    for (int i = 0; i < spec_.labels.size(); ++i) {
        auto* s = new Segment(this, i);
        segments_.append(s);
        s->show();
    }
    layoutSegments();
    updateGeometry();
    update();
}

double Segmented::radiusPx(const Palette& palette) { return std::max(palette.cornerPx - 3, 3.0); }
double Segmented::heightPx(bool compact) { return compact ? 22 : 26; }

QColor Segmented::textColor(bool chosen, bool quiet, std::optional<QColor> tint, const Palette& palette) {
    if (quiet) return chosen ? palette.text : palette.dim;
    if (!chosen) return palette.flat ? palette.dim : palette.text;
    if (palette.flat) return palette.text;
    return tint && isDark(*tint) ? QColor(Qt::white) : palette.onAccent;
}

QRect Segmented::segmentRect(int index) const {
    int x = kOutsetPx + kPadPx;
    for (int i = 0; i < index; ++i) x += segments_[i]->naturalWidth() + kSegmentGapPx;
    const int h = int(heightPx(spec_.compact)) - 2 * kPadPx;
    return QRect(x, kOutsetPx + kPadPx, segments_.value(index) ? segments_[index]->naturalWidth() : 0, h);
}

void Segmented::layoutSegments() {
    for (int i = 0; i < segments_.size(); ++i) segments_[i]->setGeometry(segmentRect(i));
}

QSize Segmented::sizeHint() const {
    int w = 2 * kPadPx;
    for (int i = 0; i < segments_.size(); ++i) w += segments_[i]->naturalWidth() + (i ? kSegmentGapPx : 0);
    return QSize(w + 2 * kOutsetPx, int(heightPx(spec_.compact)) + 2 * kOutsetPx);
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
