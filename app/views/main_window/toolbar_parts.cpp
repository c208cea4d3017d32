/*
 * Draws the toolbar's passive items and makes the time readable to assistive technologies. Each
 * item is wider than its face by an unpainted outset at both sides. New text given to the readout
 * triggers a repaint, and a new layout only when its length changes.
 */
#include "views/main_window/toolbar_parts.h"

#include <QAccessible>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

#include "controls/control.h"
#include "shell/theme/surface.h"
#include "views/common/shown_text.h"
#include "views/common/view_fonts.h"

// The resources of a static library are registered by hand.
static void initMainWindowResources() { Q_INIT_RESOURCE(main_window); }

namespace zuvo::app {

namespace {

constexpr int kOutset = Control::kOutsetPx;

QFont readoutFont() { return digitsFont(14, QFont::Medium); }

// Returning null for other objects lets Qt ask its remaining factories. The lambda fetches the
// text when asked, so the value is current.
QAccessibleInterface* timeReadoutFactory(const QString&, QObject* object) {
    if (auto* readout = qobject_cast<TimeReadout*>(object))
        return new ShownTextAccessible(readout, QAccessible::StaticText, [readout] { return readout->text(); });
    return nullptr;
}

} // namespace

const QPixmap& markImage() {
    // Runs once, at the first call. The resources must be registered before the pixmap is loaded,
    // or the path would not be found.
    static const QPixmap mark = [] {
        initMainWindowResources();
        return QPixmap(QStringLiteral(":/zuvo/zuvo-mark.png"));
    }();
    return mark;
}

MarkItem::MarkItem(QWidget* parent) : QWidget(parent) {
    setFixedSize(kSidePx + 2 * kOutset, kSidePx);
    setToolTip(QStringLiteral("ZUVO"));
}

void MarkItem::paintEvent(QPaintEvent*) {
    const QPixmap& mark = markImage();
    if (mark.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(QRectF(kOutset, 0, kSidePx, kSidePx), mark, QRectF(mark.rect()));
}

GroupDivider::GroupDivider(QWidget* parent) : QWidget(parent) { setFixedSize(1 + 2 * kOutset, 22); }

void GroupDivider::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(QRect(kOutset, 0, 1, height()), themePalette(this).line);
}

TimeReadout::TimeReadout(QWidget* parent) : QWidget(parent) {
    // A function-local static installs the factory once, however many readouts are created.
    static const bool installed = (QAccessible::installFactory(timeReadoutFactory), true);
    (void)installed;
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TimeReadout::setText(const QString& text) {
    if (text == text_) return;
    // True for shorter text as well. Digits share one width, so going from 0:01 to 0:02 needs only
    // a repaint.
    const bool wider = text.size() != text_.size();
    text_ = text;
    if (wider) updateGeometry();
    update();
}

QSize TimeReadout::sizeHint() const {
    const double w = QFontMetricsF(readoutFont()).horizontalAdvance(text_);
    // A text 50.2 wide gives 51 + 20 + 6 = 77; rounding up keeps the last digit from being cut.
    return QSize(int(std::ceil(w)) + 20 + 2 * kOutset, 26);
}

void TimeReadout::paintEvent(QPaintEvent*) {
    const Palette pal = themePalette(this);
    QPainter painter(this);
    const QRectF well = QRectF(rect()).adjusted(kOutset, 0, -kOutset, 0);
    paintSurface(painter, well, SurfaceKind::inset, pal);
    painter.setFont(readoutFont());
    painter.setPen(pal.text);
    painter.drawText(well, Qt::AlignCenter, text_);
}

} // namespace zuvo::app
