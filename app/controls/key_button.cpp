/*
 * Measures, paints and tracks a push button described by one spec. Each setter changes the spec
 * and passes through specChanged(), which updates the tooltip, accessible name, size policy,
 * layout and picture together. Size hints and painting share the same width and line-breaking
 * helpers, so a label is laid out as it was measured. A click only emits clicked(); the latched
 * state changes through setOn() or setSpec(), called by the owner.
 */
#include "controls/key_button.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QStringList>

#include <algorithm>
#include <cmath>

#include "controls/fills.h"
#include "controls/icons.h"
#include "controls/num_fmt.h"
#include "shell/theme/surface.h"

namespace zuvo::app {

namespace {

constexpr double kGapPx = 5;
constexpr double kPressShade = 0.16;
constexpr double kDisabledOpacity = 0.45;

double paddingPx(const KeyButtonSpec& spec) { return spec.label.isEmpty() ? 6 : 9; }

// The gap counts only between a symbol and a label. With a symbol box of 14 and a label measuring
// 40.3 the width is 14 + 5 + 41 = 60.
double contentWidthPx(const KeyButtonSpec& spec) {
    const QFont& font = Control::controlFont(spec.compact);
    double w = 0;
    if (!spec.icon.isEmpty()) w += Icons::boxPx(font.pixelSize());
    if (!spec.label.isEmpty()) {
        if (w > 0) w += kGapPx;
        w += std::ceil(QFontMetricsF(font).horizontalAdvance(spec.label));
    }
    return w;
}

// The label's lines within a face `faceW` wide; one line when it fits.
QStringList labelLines(const KeyButtonSpec& spec, double faceW) {
    const QFont& font = Control::controlFont(spec.compact);
    const QFontMetricsF fm(font);
    // For a face of 100 with a label and a symbol box of 14, this leaves 100 - 18 - 19 = 63 for
    // the text.
    const double room =
        faceW - 2 * paddingPx(spec) - (spec.icon.isEmpty() ? 0 : Icons::boxPx(font.pixelSize()) + kGapPx);
    if (!spec.wrap || fm.horizontalAdvance(spec.label) <= room) return {spec.label};
    QStringList lines;
    for (const QString& word : spec.label.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // Fills each line with as many words as fit. A word wider than the room still gets a line
        // of its own and is never cut.
        if (!lines.isEmpty() && fm.horizontalAdvance(lines.back() + QLatin1Char(' ') + word) <= room)
            lines.back() += QLatin1Char(' ') + word;
        else lines << word;
    }
    return lines;
}

// The base height already holds the first line: three lines spaced 15 apart make a normal face 26
// + 30 = 56 high.
double faceHeightPx(const KeyButtonSpec& spec, int lines) {
    return KeyButton::heightPx(spec.compact) +
           (lines - 1) * QFontMetricsF(Control::controlFont(spec.compact)).lineSpacing();
}

} // namespace

KeyButton::KeyButton(KeyButtonSpec spec, QWidget* parent) : Control(parent), spec_(std::move(spec)) { specChanged(); }

void KeyButton::setSpec(KeyButtonSpec spec) {
    const bool was = spec_.on;
    spec_ = std::move(spec);
    specChanged();
    // Announced after the new spec is in place, so that whoever reads the state in response gets
    // the new value, and only when it really flipped.
    if (spec_.on != was) axCheckedChanged();
}

void KeyButton::setOn(bool on) {
    if (on == spec_.on) return;
    spec_.on = on;
    specChanged();
    axCheckedChanged();
}

void KeyButton::setLabel(const QString& label) {
    spec_.label = label;
    specChanged();
}

void KeyButton::setIcon(const QString& icon) {
    spec_.icon = icon;
    specChanged();
}

void KeyButton::setHelp(const QString& help) {
    spec_.help = help;
    specChanged();
}

void KeyButton::specChanged() {
    setToolTip(spec_.help);
    setAccessibleName(accessibleLabel(spec_));
    // Expanding wins over wrapping for the width. A wrapping button is Preferred rather than Fixed
    // so that a layout may shrink it down to minimumSizeHint().
    QSizePolicy policy(spec_.expand ? QSizePolicy::Expanding
                       : spec_.wrap ? QSizePolicy::Preferred
                                    : QSizePolicy::Fixed,
                       spec_.wrap ? QSizePolicy::Preferred : QSizePolicy::Fixed);
    // Without this flag layouts would not ask heightForWidth(), and the further lines of a broken
    // label would get no room.
    policy.setHeightForWidth(spec_.wrap);
    setSizePolicy(policy);
    updateGeometry();
    update();
}

// A corner of 8 gives 6; a corner of 4 gives 3, the lower limit.
double KeyButton::radiusPx(const Palette& palette) { return std::max(palette.cornerPx - 2, 3.0); }
double KeyButton::heightPx(bool compact) { return compact ? 22 : 26; }

QColor KeyButton::textColor(const KeyButtonSpec& spec, const Palette& palette) {
    const bool lit = spec.on || spec.prominent;
    // On a flat palette only a prominent button that is off takes the accent's text colour,
    // matching the accent fill paintEvent() gives that same case.
    if (palette.flat) return (!spec.on && spec.prominent) ? palette.onAccent : palette.text;
    if (!lit) return palette.text;
    if (spec.tint && isDark(*spec.tint)) return Qt::white;
    return palette.onAccent;
}

double KeyButton::faceWidthPx(const KeyButtonSpec& spec) {
    return std::max(spec.minWidthPx, contentWidthPx(spec) + 2 * paddingPx(spec));
}

QString KeyButton::accessibleLabel(const KeyButtonSpec& spec) {
    if (!spec.name.isEmpty()) return spec.name;
    if (!spec.label.isEmpty()) return spec.label;
    if (!spec.help.isEmpty()) return spec.help;
    return spec.icon;
}

QSize KeyButton::sizeHint() const {
    return QSize(int(std::ceil(faceWidthPx(spec_))) + 2 * kOutsetPx, int(heightPx(spec_.compact)) + 2 * kOutsetPx);
}

QSize KeyButton::minimumSizeHint() const {
    // The label breaks between words; the longest word still fits.
    if (!spec_.wrap || spec_.label.isEmpty()) return sizeHint();
    const QFont& font = controlFont(spec_.compact);
    const QFontMetricsF fm(font);
    double word = 0;
    for (const QString& w : spec_.label.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        word = std::max(word, std::ceil(fm.horizontalAdvance(w)));
    const double icon = spec_.icon.isEmpty() ? 0 : Icons::boxPx(font.pixelSize()) + kGapPx;
    const double face = std::max(spec_.minWidthPx, icon + word + 2 * paddingPx(spec_));
    // The height is that of a single line; what a broken label needs comes from heightForWidth().
    return QSize(int(std::ceil(face)) + 2 * kOutsetPx, sizeHint().height());
}

int KeyButton::heightForWidth(int width) const {
    // Lines are broken within the face, so the outset comes off the width first and is added back
    // to the height.
    const int lines = int(labelLines(spec_, width - 2 * kOutsetPx).size());
    return int(std::ceil(faceHeightPx(spec_, lines))) + 2 * kOutsetPx;
}

double KeyButton::faceOpacity() const { return isEnabled() ? 1.0 : kDisabledOpacity; }

void KeyButton::paintEvent(QPaintEvent*) {
    const Palette p = pal();
    const QRectF face = faceRect();
    const double r = radiusPx(p);
    const bool lit = spec_.on || spec_.prominent;
    const bool flatProminent = !spec_.on && spec_.prominent && p.flat;

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(faceOpacity());

    // Tested before `lit`, which is true for this case as well. The tint is handed on only while
    // the button is latched on.
    if (flatProminent) painter.fillPath(roundedRect(face, r), p.accent);
    else if (lit) paintActiveFill(painter, face, r, p, spec_.on ? spec_.tint : std::nullopt);
    else paintSurface(painter, face, SurfaceKind::raised, p, r);

    const QColor fg = textColor(spec_, p);
    const QFont& font = controlFont(spec_.compact);
    const QFontMetricsF fm(font);
    const QStringList lines = labelLines(spec_, face.width());
    double contentW = contentWidthPx(spec_);
    if (lines.size() > 1) {
        // Swaps the width of the unbroken label for that of the widest line: 99 in all, with a
        // label of 80 broken into 45 and 30, becomes 99 - 80 + 45 = 64.
        contentW -= std::ceil(fm.horizontalAdvance(spec_.label));
        double widest = 0;
        for (const QString& line : lines) widest = std::max(widest, std::ceil(fm.horizontalAdvance(line)));
        contentW += widest;
    }
    double x = face.center().x() - contentW / 2;
    if (!spec_.icon.isEmpty()) {
        const int side = Icons::boxPx(font.pixelSize());
        Icons::paint(painter, spec_.icon, QRectF(x, face.center().y() - side / 2.0, side, side), fg);
        x += side + kGapPx;
    }
    if (lines.size() > 1) {
        // Broken onto lines, one under the other, after the symbol.
        painter.setFont(font);
        painter.setPen(fg);
        const double lineH = fm.lineSpacing();
        // Centres the block of lines: three lines of 15 around a centre of 30 start at 7.5.
        double y = face.center().y() - lines.size() * lineH / 2;
        for (const QString& line : lines) {
            painter.drawText(QRectF(x, y, face.right() - x, lineH),
                             Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
            y += lineH;
        }
    } else if (!spec_.label.isEmpty()) {
        painter.setFont(font);
        painter.setPen(fg);
        painter.drawText(QRectF(x, face.top(), face.right() - x, face.height()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, spec_.label);
    }

    // Painted over the symbol and label too, so the whole face darkens while held.
    if (pressed_) painter.fillPath(roundedRect(face, r), QColor::fromRgbF(0, 0, 0, kPressShade));
    if (focusVisible()) paintFocusRing(painter, face, r + 2);
}

void KeyButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    // holding_ lasts until the release, while pressed_ follows whether the pointer is inside, so
    // dragging out and back in restores the pressed look.
    holding_ = true;
    pressed_ = true;
    update();
}

void KeyButton::mouseMoveEvent(QMouseEvent* event) {
    if (!holding_) return QWidget::mouseMoveEvent(event);
    const bool inside = rect().contains(event->position().toPoint());
    if (inside != pressed_) {
        pressed_ = inside;
        update();
    }
}

void KeyButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !holding_) return QWidget::mouseReleaseEvent(event);
    // The state is reset before clicked() goes out, so a slot sees the button at rest. A release
    // outside, or on a button disabled meanwhile, emits nothing.
    holding_ = false;
    pressed_ = false;
    update();
    if (isEnabled() && rect().contains(event->position().toPoint())) emit clicked();
}

// Emits the same signal as a mouse click, without passing through the pressed look.
void KeyButton::axPress() {
    if (isEnabled()) emit clicked();
}

} // namespace zuvo::app
