/*
 * Shows one line of text with an optional symbol at its left and tells the layout how much room it
 * needs. The setters store their value and ask for a new layout pass, which reads sizeHint()
 * again. Measuring, eliding and painting all take the symbol's width from the font's pixel size,
 * so the font must have one set in pixels.
 */
#include "views/timeline/text_item.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

#include "controls/icons.h"

namespace zuvo::app {

TextItem::TextItem(const QFont& font, Tone tone, Qt::TextElideMode elide, QWidget* parent)
    : QWidget(parent), font_(font), tone_(tone), elide_(elide) {
    // An eliding item takes whatever width the layout has left; a non-eliding one is held at its
    // sizeHint(), because its text is never shortened.
    setSizePolicy(elide == Qt::ElideNone ? QSizePolicy::Fixed : QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void TextItem::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void TextItem::setSymbol(const QString& name) {
    symbol_ = name;
    updateGeometry();
    update();
}

void TextItem::reserveWidthOf(const QStringList& texts) {
    if (texts == reserved_) return;
    reserved_ = texts;
    updateGeometry();
}

int TextItem::symbolW() const { return symbol_.isEmpty() ? 0 : Icons::boxPx(font_.pixelSize()) + 4; }

QString TextItem::shownText() const {
    return QFontMetrics(font_).elidedText(text_, elide_, std::max(width() - symbolW(), 0));
}

QSize TextItem::sizeHint() const {
    const QFontMetrics fm(font_);
    int w = fm.horizontalAdvance(text_) + symbolW();
    // Reserved texts can only widen the hint: a current text longer than all of them still gets
    // its own width.
    if (!reserved_.isEmpty()) {
        const int symbol = Icons::boxPx(font_.pixelSize()) + 4;
        for (const QString& t : reserved_) w = std::max(w, fm.horizontalAdvance(t) + symbol);
    }
    return {w + 1, fm.height()};
}

QSize TextItem::minimumSizeHint() const {
    // Text that is not elided would be clipped below its full width, so the hint is also the
    // minimum.
    if (elide_ == Qt::ElideNone) return sizeHint();
    return {0, QFontMetrics(font_).height()};
}

void TextItem::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QColor c = toneColor(tone_, this);
    int x = 0;
    if (!symbol_.isEmpty()) {
        const int box = Icons::boxPx(font_.pixelSize());
        Icons::paint(painter, symbol_, QRectF(0, (height() - box) / 2.0, box, box), c);
        x = symbolW();
    }
    painter.setFont(font_);
    painter.setPen(c);
    painter.drawText(QRect(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     elide_ == Qt::ElideNone ? text_ : shownText());
}

} // namespace zuvo::app
