/*
 * Shows an explanation in a popup under a small symbol, and draws plain title text. A left release
 * inside the button or an accessibility press reaches toggle(), which closes a visible popup or
 * calls open(). The popup is built on the first opening and reused, while its text, colours and
 * position are set anew each time. The title widget shares no state with the button.
 */
#include "controls/info_button.h"

#include <QApplication>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "controls/icons.h"
#include "shell/core/text_format.h"
#include "shell/theme/typo.h"

namespace zuvo::app {

namespace {

QFont systemFontPx(int px) {
    QFont font = QApplication::font();
    font.setPixelSize(px);
    return font;
}

} // namespace

InfoButton::InfoButton(QString text, const QString& name, QWidget* parent) : Control(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(name);
    setText(text);
}

QString InfoButton::nameFor(const QString& subject, Lang lang) { return fillPrintf(L(K::infoAbout, lang), {subject}); }

void InfoButton::setText(const QString& text) {
    text_ = text;
    setToolTip(text);
    setAccessibleDescription(text);
}

QSize InfoButton::sizeHint() const {
    const int side = Icons::boxPx(kSymbolPx);
    return QSize(side + 2 * kOutsetPx, side + 2 * kOutsetPx);
}

void InfoButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    Icons::paint(painter, QStringLiteral("info.circle"), faceRect(), pal().dim);
}

// Accepting the press keeps it from going on to the parent widget; the button acts on the release.
void InfoButton::mousePressEvent(QMouseEvent* event) { event->accept(); }

void InfoButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) toggle();
}

void InfoButton::toggle() {
    if (!isEnabled()) return;
    if (shown()) popup_->close();
    else open();
}

void InfoButton::open() {
    // The popup is a child of the button and goes with it; the QPointer turns null if it is
    // destroyed earlier, and the next opening builds another.
    if (!popup_) {
        // A popup closes itself on a click elsewhere or Esc; the click that
        // closes it is not replayed, so a click on this button only closes.
        popup_ = new QFrame(this, Qt::Popup);
        popup_->setAttribute(Qt::WA_NoMouseReplay);
        popup_->setFrameShape(QFrame::StyledPanel);
        popup_->setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(popup_);
        layout->setContentsMargins(kPaddingPx, kPaddingPx, kPaddingPx, kPaddingPx);
        auto* label = new QLabel(popup_);
        label->setObjectName(QStringLiteral("infoText"));
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setFont(systemFontPx(12));
        label->setFixedWidth(kColumnPx);
        layout->addWidget(label);
    }
    auto* label = popup_->findChild<QLabel*>(QStringLiteral("infoText"));
    // setText() does not touch the popup, so a text changed while it is open appears at the next
    // opening.
    label->setText(text_);
    const Palette p = pal();
    QPalette colours = popup_->palette();
    colours.setColor(QPalette::Window, p.panelHi);
    colours.setColor(QPalette::WindowText, p.text);
    popup_->setPalette(colours);
    label->setPalette(colours);
    // The size must be settled before the position, which uses the popup's width to centre it: a
    // popup 304 wide under a button 20 wide starts 142 to the left of it.
    popup_->adjustSize();
    const QPoint below = mapToGlobal(QPoint(width() / 2 - popup_->width() / 2, height()));
    popup_->move(below);
    popup_->show();
}

SectionTitle::SectionTitle(QString text, QWidget* parent) : QWidget(parent), text_(std::move(text)) {
    // Reads the member, because the parameter has been moved from.
    setAccessibleName(text_);
}

void SectionTitle::setText(const QString& text) {
    text_ = text;
    setAccessibleName(text);
    // The size hint depends on the text, so the layout has to ask for it again.
    updateGeometry();
    update();
}

QSize SectionTitle::sizeHint() const {
    const QFontMetrics m(Typo::label());
    return QSize(m.horizontalAdvance(text_), m.height());
}

void SectionTitle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(Typo::label());
    painter.setPen(themePalette(this).text);
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text_);
}

} // namespace zuvo::app
