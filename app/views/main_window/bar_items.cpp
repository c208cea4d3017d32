#include "views/main_window/bar_items.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

#include "controls/icons.h"
#include "shell/theme/surface.h"
#include "views/common/view_fonts.h"
#include "views/common/window_texts.h"

namespace zuvo::app {

namespace {

constexpr int kBarFontPx = 11;
constexpr int kSymbolGapPx = 4;

class SymbolMark : public QWidget {
public:
    SymbolMark(const QString& symbol, Tone tone, QWidget* parent) : QWidget(parent), symbol_(symbol), tone_(tone) {
        setFixedSize(Icons::boxPx(kBarFontPx), Icons::boxPx(kBarFontPx));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        Icons::paint(painter, symbol_, QRectF(rect()), toneColor(tone_, this));
    }

private:
    QString symbol_;
    Tone tone_;
};

} // namespace

BarFrame::BarFrame(int heightPx, Fill fill, QWidget* parent)
    : QWidget(parent), fill_(fill), row_(new QHBoxLayout(this)) {
    setFixedHeight(heightPx);
    setFont(digitsFont(kBarFontPx));
    row_->setContentsMargins(12, 1, 12, 0); // below the rule
    row_->setSpacing(14);
}

void BarFrame::paintEvent(QPaintEvent*) {
    const Palette pal = themePalette(this);
    QPainter painter(this);
    painter.fillRect(rect(), fill_ == Fill::panel ? pal.panel : pal.panelHi);
    painter.fillRect(QRect(0, 0, width(), 1), pal.line);
}

ToneLabel::ToneLabel(Tone tone, QWidget* parent) : QLabel(parent), tone_(tone) { setTextFormat(Qt::PlainText); }

void ToneLabel::setTone(Tone tone) {
    if (tone_ == tone) return;
    tone_ = tone;
    update();
}

void ToneLabel::setFullText(const QString& text) {
    full_ = text;
    setText(text);
}

void ToneLabel::setElide(bool on) {
    if (elide_ == on) return;
    elide_ = on;
    // Its whole width while the row has room, down to a few characters when
    // it has not.
    updateGeometry();
    update();
}

QSize ToneLabel::minimumSizeHint() const {
    if (!elide_) return QLabel::minimumSizeHint();
    return QSize(fontMetrics().horizontalAdvance(QStringLiteral("…")) * 4, QLabel::minimumSizeHint().height());
}

QString ToneLabel::shownText() const {
    return elide_ ? fontMetrics().elidedText(full_, Qt::ElideMiddle, width()) : full_;
}

void ToneLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(toneColor(tone_, this));
    painter.drawText(rect(), int(alignment()), shownText());
}

SymbolText::SymbolText(const QString& symbol, Tone tone, QWidget* parent)
    : QWidget(parent), label_(new ToneLabel(tone, this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addWidget(new SymbolMark(symbol, tone, this));
    row->addWidget(label_);
}

// The label's new width reaches the bar's row at once, not a layout pass
// after this widget's own row took it in: else the first paint shows the
// label squeezed into its old room.
void SymbolText::setText(const QString& text) {
    if (text == label_->fullText()) return;
    label_->setFullText(text);
    updateGeometry();
}
QString SymbolText::text() const { return label_->fullText(); }

TextButton::TextButton(Tone tone, const QString& symbol, QWidget* parent)
    : Control(parent), tone_(tone), symbol_(symbol) {
    // Tab reaches it; a click does not take the keyboard from where it is.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

// The bar's row measures the button again at once, not a layout pass
// later: else the first paint shows the text squeezed into its old room.
void TextButton::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void TextButton::setElide(bool on) {
    if (elide_ == on) return;
    elide_ = on;
    updateGeometry();
    update();
}

int TextButton::symbolRoomPx() const { return symbol_.isEmpty() ? 0 : Icons::boxPx(kBarFontPx) + kSymbolGapPx; }

namespace {

// `text` within `roomPx`. A text of one part loses its middle, so that a
// path keeps its file's name. A notice's line of parts ("Import cancelled:
// a.aif · Not imported: b.aif, c.aif") keeps every part's words before its
// ": " whole; what follows them is shortened, in its middle for the parts
// before the last, which share a quarter of the room, and at its end for the
// last, which keeps its first names.
QString fitted(const QString& text, const QFontMetricsF& metrics, double roomPx) {
    if (metrics.horizontalAdvance(text) <= roomPx) return text;
    const QStringList parts = text.split(kNoticePartGap);
    if (parts.size() < 2) return metrics.elidedText(text, Qt::ElideMiddle, roomPx);
    const QString colon = QStringLiteral(": ");
    QStringList heads, details;
    double fixedPx = metrics.horizontalAdvance(kNoticePartGap) * double(parts.size() - 1);
    for (const QString& part : parts) {
        const qsizetype at = part.indexOf(colon);
        heads << (at < 0 ? part : part.left(at + colon.size()));
        details << (at < 0 ? QString() : part.mid(at + colon.size()));
        fixedPx += metrics.horizontalAdvance(heads.back());
    }
    const double leftPx = roomPx - fixedPx;
    if (leftPx <= 0) return metrics.elidedText(text, Qt::ElideRight, roomPx);
    const double earlierPx = leftPx / 4 / double(parts.size() - 1);
    double usedPx = 0;
    QStringList shown;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        const QString detail = metrics.elidedText(details[i], Qt::ElideMiddle, earlierPx);
        usedPx += metrics.horizontalAdvance(detail);
        shown << heads[i] + detail;
    }
    shown << heads.back() + metrics.elidedText(details.back(), Qt::ElideRight, leftPx - usedPx);
    return metrics.elidedText(shown.join(kNoticePartGap), Qt::ElideRight, roomPx);
}

} // namespace

// Measured in fractions of a pixel: a text as wide as its room is not elided.
QString TextButton::shownText() const {
    if (!elide_) return text_;
    return fitted(text_, QFontMetricsF(font()), faceRect().width() - symbolRoomPx());
}

QSize TextButton::sizeHint() const {
    const QFontMetricsF metrics(font());
    return QSize(symbolRoomPx() + int(std::ceil(metrics.horizontalAdvance(text_))) + 2 * kOutsetPx,
                 int(std::ceil(metrics.height())) + 2 * kOutsetPx);
}

// Its whole width while the row has room, down to a few characters when
// it has not.
QSize TextButton::minimumSizeHint() const {
    if (!elide_) return sizeHint();
    const double ellipses = 4 * QFontMetricsF(font()).horizontalAdvance(QStringLiteral("…"));
    return QSize(symbolRoomPx() + int(std::ceil(ellipses)) + 2 * kOutsetPx, sizeHint().height());
}

void TextButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF face = faceRect();
    const QColor colour = toneColor(tone_, this);
    double x = face.left();
    if (!symbol_.isEmpty()) {
        const int side = Icons::boxPx(kBarFontPx);
        Icons::paint(painter, symbol_, QRectF(x, face.center().y() - side / 2.0, side, side), colour);
        x += side + kSymbolGapPx;
    }
    painter.setFont(font());
    painter.setPen(colour);
    painter.drawText(QRectF(x, face.top(), face.right() - x, face.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownText());
    if (focusVisible()) paintFocusRing(painter, face, 3);
}

void TextButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
}

} // namespace zuvo::app
