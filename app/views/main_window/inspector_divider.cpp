/*
 * Draws the line between the timeline and the inspector and lets mouse, keys and assistive
 * technologies change the inspector's width. Each change is limited by widthFor() and written to
 * the window state; the column itself is not resized here. The stored width may exceed what the
 * row can show, so reading and stepping start from shownWidth().
 */
#include "views/main_window/inspector_divider.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "shell/theme/surface.h"
#include "views/common/window_state.h"

namespace zuvo::app {

InspectorDivider::InspectorDivider(WindowState& state, QWidget* parent) : Control(parent), state_(state) {
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover, false);
    setFixedWidth(kWidthPx);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    setCursor(Qt::SizeHorCursor);
    refresh();
}

void InspectorDivider::refresh() {
    setToolTip(tr3(state_.lang(), QStringLiteral("Trage pentru lățimea inspectorului"),
                   QStringLiteral("Drag to resize the inspector"),
                   QStringLiteral("Arrastra para cambiar el ancho del inspector")));
    setAccessibleName(tr3(state_.lang(), QStringLiteral("Lățimea inspectorului"), QStringLiteral("Inspector width"),
                          QStringLiteral("Ancho del inspector")));
}

QString InspectorDivider::axValue() const {
    return QString::number(std::lround(shownWidth(state_.inspW(), rowWidth()))) + QStringLiteral(" px");
}

std::optional<Control::AxNumber> InspectorDivider::axNumber() const {
    // The upper end is what the row allows, held between the two fixed limits, so the range never
    // turns upside down in a narrow row.
    return AxNumber{std::round(shownWidth(state_.inspW(), rowWidth())), WindowState::kMinInspW,
                    std::clamp(widestFor(rowWidth()), WindowState::kMinInspW, WindowState::kMaxInspW), kKeyStepPx};
}

void InspectorDivider::axSetNumber(double widthPx) {
    // A dx of 0 leaves only the limiting.
    const double width = widthFor(widthPx, 0, widestFor(rowWidth()));
    if (width == state_.inspW()) return;
    state_.setInspW(width);
    axNumberChanged();
}

void InspectorDivider::keyStep(int direction, const QKeyEvent&) {
    // The divider moves with the key: Left widens the inspector.
    axSetNumber(shownWidth(state_.inspW(), rowWidth()) - direction * kKeyStepPx);
}

// The inspector lies to the right, so moving left widens it: from 320, a dx of -40 asks for 360.
// The inner clamp keeps the upper bound from falling below the lower one, which std::clamp
// requires.
double InspectorDivider::widthFor(double startWidthPx, double dx, double widestPx) {
    return std::clamp(startWidthPx - dx, WindowState::kMinInspW,
                      std::clamp(widestPx, WindowState::kMinInspW, WindowState::kMaxInspW));
}

double InspectorDivider::widestFor(double rowWidthPx) {
    return std::max(WindowState::kMinInspW, rowWidthPx - kWidthPx - kLeastTimelinePx);
}

double InspectorDivider::shownWidth(double storedPx, double rowWidthPx) {
    // A stored 500 in a row that allows 420 shows as 420 and stays stored, so the width returns
    // when the row grows.
    return std::min(storedPx, widestFor(rowWidthPx));
}

double InspectorDivider::rowWidth() const { return parentWidget() ? parentWidget()->width() : 0; }

void InspectorDivider::paintEvent(QPaintEvent*) {
    const Palette pal = themePalette(this);
    QPainter painter(this);
    if (focusVisible()) painter.fillRect(QRect(kWidthPx / 2 - 1, 0, 3, height()), pal.accent);
    else painter.fillRect(QRect(kWidthPx / 2, 0, 1, height()), pal.line);
}

void InspectorDivider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return Control::mousePressEvent(event);
    startWidth_ = shownWidth(state_.inspW(), rowWidth());
    // Global, because the divider itself moves during the drag and local positions would shift
    // with it.
    startX_ = event->globalPosition().x();
    dragging_ = false;
}

void InspectorDivider::mouseMoveEvent(QMouseEvent* event) {
    // An empty start width means no left press is being held.
    if (!startWidth_) return;
    const double dx = event->globalPosition().x() - startX_;
    // Holds back only the start of a drag; once moving, a return to dx 0 still restores the
    // starting width.
    if (!dragging_ && std::abs(dx) < 1) return;
    dragging_ = true;
    const double width = widthFor(*startWidth_, dx, widestFor(rowWidth()));
    if (width != state_.inspW()) state_.setInspW(width);
}

void InspectorDivider::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        startWidth_.reset();
        dragging_ = false;
    }
}

} // namespace zuvo::app
