/*
 * Lists warning texts in a popup frame that paints its own background and border. setWarnings()
 * builds one label per text; openAt() then colours those labels, measures the frame and places it
 * against the anchor, so the texts go in before it opens. Hiding the popup, by whatever route,
 * ends in hideEvent(), which emits closed().
 */
#include "views/main_window/warnings_popup.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

#include "shell/theme/surface.h"
#include "views/common/view_fonts.h"

namespace zuvo::app {

WarningsPopup::WarningsPopup(QWidget* parent) : QFrame(parent, Qt::Popup), column_(new QVBoxLayout(this)) {
    setFixedWidth(kWidthPx);
    column_->setContentsMargins(12, 12, 12, 12);
    column_->setSpacing(6);
}

void WarningsPopup::setWarnings(const QStringList& warnings) {
    if (warnings == warnings_) return;
    warnings_ = warnings;
    // takeAt() hands over the layout item but does not delete the widget it holds, so both are
    // deleted here.
    while (QLayoutItem* item = column_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const QString& text : warnings_) {
        auto* label = new QLabel(this);
        label->setTextFormat(Qt::PlainText); // engine texts are shown as written
        label->setText(text);
        label->setWordWrap(true);
        label->setFont(viewFont(12));
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        column_->addWidget(label);
    }
    adjustSize();
}

void WarningsPopup::openAt(QWidget* anchor) {
    // Colours are set at each opening, so a theme changed since the last one is picked up.
    for (QLabel* label : findChildren<QLabel*>()) {
        QPalette colors = label->palette();
        colors.setColor(QPalette::WindowText, themePalette(anchor).text);
        label->setPalette(colors);
    }
    adjustSize();
    const QPoint top = anchor->mapToGlobal(QPoint(0, 0));
    QPoint at(top.x(), top.y() - height() - 4);
    if (const QScreen* screen = anchor->screen()) {
        const QRect room = screen->availableGeometry();
        // The inner max keeps the upper bound from falling below the lower one on a screen
        // narrower than the popup; std::clamp requires that order.
        at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() - width())));
        // No room above: the popup goes 4 pixels under the anchor's bottom edge instead.
        if (at.y() < room.top()) at.setY(anchor->mapToGlobal(QPoint(0, anchor->height())).y() + 4);
    }
    move(at);
    show();
}

void WarningsPopup::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QFrame::keyPressEvent(event);
}

void WarningsPopup::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    emit closed();
}

void WarningsPopup::paintEvent(QPaintEvent*) {
    const Palette pal = themePalette(parentWidget());
    QPainter painter(this);
    painter.fillRect(rect(), pal.panelHi);
    painter.setPen(pal.line);
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

} // namespace zuvo::app
