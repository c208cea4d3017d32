/*
 * Draws a label's text in a palette tone and, when wrapsHere() holds, does its own line breaking,
 * sizing and mouse selection in place of QLabel's. layOut() is shared by the size hints, painting
 * and hit testing, so a click lands on the character drawn there. The mouse handlers turn points
 * into text positions with positionAt() and store them through select(); paintEvent() and the copy
 * actions read them back. In other modes the handlers pass events on to QLabel.
 */
#include "views/inspector/caption.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

#include "shell/theme/surface.h"

namespace zuvo::app::insp {

namespace {

// The text as one paragraph whose line breaks are kept.
QString layoutText(const QString& text) {
    // One character replaces one, so positions in the layout are also positions in text(); the
    // selection code depends on that. QTextLayout breaks a line at LineSeparator but not at a
    // plain newline.
    QString out = text;
    out.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return out;
}

int ceilPx(qreal v) { return int(std::ceil(v - 0.001)); }

} // namespace

Caption::Caption(const QString& text, Tone tone, const QFont& font, bool wrap, QWidget* parent)
    : QLabel(parent), tone_(tone) {
    // Plain format keeps markup in a text, such as "<b>", visible as typed.
    setTextFormat(Qt::PlainText);
    setText(text);
    setFont(font);
    setWordWrap(wrap);
}

void Caption::setTone(Tone tone) {
    tone_ = tone;
    // A repaint is enough, as paintEvent() looks the tone's colour up each time.
    update();
}

bool Caption::selectable() const { return wrapsHere() && (textInteractionFlags() & Qt::TextSelectableByMouse); }

QSizeF Caption::layOut(QTextLayout& layout, qreal width) const {
    QTextOption option(alignment() & Qt::AlignHorizontal_Mask);
    // Breaks at words where it can and inside a word where it must, so a long name without spaces
    // still fits the width.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setText(layoutText(text()));
    layout.setFont(font());
    layout.setTextOption(option);
    const qreal leading = QFontMetricsF(font()).leading();
    qreal y = 0;
    qreal widest = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // Margins can leave a width of zero or less, so at least one pixel is used. The width must
        // be set before height() and naturalTextWidth() are read, because it decides what the line
        // holds.
        line.setLineWidth(std::max(width, 1.0));
        // Leading goes between lines, not above the first: three lines of 15 with a leading of 2
        // make 49.
        if (line.lineNumber() > 0) y += leading;
        line.setPosition(QPointF(0, y));
        y += line.height();
        widest = std::max(widest, line.naturalTextWidth());
    }
    layout.endLayout();
    return {widest, y};
}

int Caption::heightForWidth(int width) const {
    if (!wrapsHere()) return QLabel::heightForWidth(width);
    const QMargins m = contentsMargins();
    QTextLayout layout;
    return ceilPx(layOut(layout, width - m.left() - m.right()).height()) + m.top() + m.bottom();
}

QSize Caption::sizeHint() const {
    if (!wrapsHere()) return QLabel::sizeHint();
    // As the label does: up to 80 characters a line, narrower for short texts.
    const QMargins m = contentsMargins();
    const qreal lineH = QFontMetricsF(font()).lineSpacing();
    qreal room = std::min(fontMetrics().averageCharWidth() * 80, maximumWidth()) - m.left() - m.right();
    QTextLayout layout;
    QSizeF size = layOut(layout, room);
    // Short texts are laid out again in half, then a quarter, of the room. With a room of 560, a
    // single line of 200 passes the first test unchanged, but is wider than 140 and so is broken
    // again at 140.
    if (size.height() < 4 * lineH && size.width() > room / 2) size = layOut(layout, room / 2);
    if (size.height() < 2 * lineH && size.width() > room / 4) size = layOut(layout, room / 4);
    return {ceilPx(size.width()) + m.left() + m.right(), ceilPx(size.height()) + m.top() + m.bottom()};
}

QSize Caption::minimumSizeHint() const {
    // One line gives way (shortened in the middle).
    if (!wordWrap()) return {0, QLabel::minimumSizeHint().height()};
    if (!wrapsHere()) return QLabel::minimumSizeHint();
    // Wrapped: as wide as the longest word up to its bound, one line high.
    QTextLayout words;
    words.setText(layoutText(text()));
    words.setFont(font());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    words.setTextOption(option);
    qreal longest = 0;
    words.beginLayout();
    for (QTextLine line = words.createLine(); line.isValid(); line = words.createLine()) {
        // At width 0 with WordWrap each line holds one unbreakable piece, so the widest line is
        // the longest word.
        line.setLineWidth(0);
        longest = std::max(longest, line.naturalTextWidth());
    }
    words.endLayout();
    // A word longer than this bound does not widen the minimum; layOut() breaks it inside instead.
    const qreal bound = fontMetrics().averageCharWidth() * kLongestWordChars;
    const QMargins m = contentsMargins();
    const int lineH = ceilPx(QFontMetricsF(font()).height());
    return {ceilPx(std::min(longest, bound)) + m.left() + m.right(), lineH + m.top() + m.bottom()};
}

QPointF Caption::origin(qreal textHeight) const {
    const QRect area = contentsRect();
    qreal y = area.top();
    // bottom() is the last row inside the area, hence the + 1. The result is rounded to a whole
    // pixel, and positionAt() subtracts the same origin, so painting and hit testing stay aligned.
    if (alignment() & Qt::AlignBottom) y = area.bottom() + 1 - textHeight;
    else if (alignment() & Qt::AlignVCenter) y = area.top() + (area.height() - textHeight) / 2;
    return {qreal(area.left()), std::round(y)};
}

void Caption::paintEvent(QPaintEvent* event) {
    const Palette pal = themePalette(this);
    const QColor c = toneColor(tone_, pal);
    // setPalette() asks for another repaint, so calling it without this comparison would repaint
    // without end.
    if (palette().color(QPalette::WindowText) != c) {
        QPalette p = palette();
        p.setColor(QPalette::WindowText, c);
        p.setColor(QPalette::Text, c);
        setPalette(p);
    }
    QPainter painter(this);
    painter.setPen(c);
    painter.setFont(font());
    if (!wordWrap()) {
        // One line, shortened in the middle when the room is short.
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideMiddle, width());
        painter.drawText(rect(), int(alignment() | Qt::AlignVCenter), shown);
        return;
    }
    if (!wrapsHere()) return QLabel::paintEvent(event);
    QTextLayout layout;
    const QSizeF size = layOut(layout, contentsRect().width());
    QList<QTextLayout::FormatRange> selections;
    if (hasSelection()) {
        QTextLayout::FormatRange range;
        // The selection may run backwards: anchor 8 and position 3 give start 3 and length 5.
        range.start = std::min(anchor_, position_);
        range.length = std::abs(anchor_ - position_);
        range.format.setBackground(pal.accent);
        range.format.setForeground(pal.onAccent);
        selections << range;
    }
    layout.draw(&painter, origin(size.height()), selections);
}

int Caption::positionAt(const QPoint& point) const {
    QTextLayout layout;
    const QSizeF size = layOut(layout, contentsRect().width());
    const QPointF p = QPointF(point) - origin(size.height());
    if (layout.lineCount() == 0) return 0;
    // Points above the text map to its start and points below the last line to its end, so a drag
    // out of the label selects up to that end.
    if (p.y() < 0) return 0;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        // Only the lower edge is tested, so a point in the gap between two lines belongs to the
        // lower one.
        if (p.y() < line.y() + line.height()) return line.xToCursor(p.x());
    }
    return int(text().size());
}

void Caption::select(int anchor, int position) {
    const int n = int(text().size());
    // The text is remembered with the positions: hasSelection() compares it with the current one,
    // so positions from an earlier text are never applied to a new one.
    selectedIn_ = text();
    anchor_ = std::clamp(anchor, 0, n);
    position_ = std::clamp(position, 0, n);
    update();
}

bool Caption::hasSelection() const { return anchor_ != position_ && selectable() && selectedIn_ == text(); }

QString Caption::selection() const {
    if (!hasSelection()) return {};
    return text().mid(std::min(anchor_, position_), std::abs(anchor_ - position_));
}

void Caption::mousePressEvent(QMouseEvent* event) {
    if (!selectable()) return QLabel::mousePressEvent(event);
    if (event->button() == Qt::LeftButton) {
        const int at = positionAt(event->position().toPoint());
        // Shift extends from the old anchor, but only while a selection is live. A plain click
        // sets both ends to the same place, which clears the selection and sets the anchor for a
        // drag.
        select(event->modifiers() & Qt::ShiftModifier && hasSelection() ? anchor_ : at, at);
    }
    event->accept();
}

void Caption::mouseMoveEvent(QMouseEvent* event) {
    if (!selectable()) return QLabel::mouseMoveEvent(event);
    if (event->buttons() & Qt::LeftButton) select(anchor_, positionAt(event->position().toPoint()));
    event->accept();
}

void Caption::mouseReleaseEvent(QMouseEvent* event) {
    if (!selectable()) return QLabel::mouseReleaseEvent(event);
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Fills the separate selection clipboard of platforms that have one, as X11 does for
    // middle-click paste. An empty selection leaves its content alone.
    if (event->button() == Qt::LeftButton && clipboard->supportsSelection() && !selection().isEmpty())
        clipboard->setText(selection(), QClipboard::Selection);
    event->accept();
}

void Caption::mouseDoubleClickEvent(QMouseEvent* event) {
    if (!selectable()) return QLabel::mouseDoubleClickEvent(event);
    // The word under the pointer: for a name joined by "_", the whole name.
    const int at = positionAt(event->position().toPoint());
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, text());
    words.setPosition(at);
    // A position already on a boundary is itself the start. In "mix_final take", position 4 steps
    // back to 0, and the search for the end gives 9.
    const qsizetype start = words.isAtBoundary() ? at : words.toPreviousBoundary();
    // toPreviousBoundary() has moved the finder, so it is set back before searching forward.
    words.setPosition(at);
    const qsizetype end = words.toNextBoundary();
    // The finder returns -1 when there is no further boundary; the text's start or end stands in
    // for it.
    select(int(std::max<qsizetype>(start, 0)), int(end < 0 ? text().size() : end));
    event->accept();
}

void Caption::contextMenuEvent(QContextMenuEvent* event) {
    if (!selectable()) return QLabel::contextMenuEvent(event);
    // The label's own words, in the application's language.
    QMenu menu(this);
    // The context and source text must match Qt's own entries exactly for its translations to be
    // found.
    QAction* copy = menu.addAction(QCoreApplication::translate("QWidgetTextControl", "&Copy"));
    copy->setEnabled(hasSelection());
    connect(copy, &QAction::triggered, this, [this] { QGuiApplication::clipboard()->setText(selection()); });
    QAction* all = menu.addAction(QCoreApplication::translate("QWidgetTextControl", "Select All"));
    // Goes through select(), so the current text is remembered with the range and the label
    // repaints.
    connect(all, &QAction::triggered, this, [this] { select(0, int(text().size())); });
    menu.exec(event->globalPos());
}

} // namespace zuvo::app::insp
