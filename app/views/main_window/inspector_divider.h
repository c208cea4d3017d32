// The 7-pixel strip between the timeline and the inspector column, with a
// 1-pixel line in its middle. Dragging it sets the inspector's width to the
// width at the start of the drag less the drag's distance, kept within
// 280…560 and within what the timeline leaves (widestFor), and stored at
// once; left widens the inspector. A stored width the window cannot give
// (one chosen in a wider window) shows narrowed and stays stored.
// Tab reaches it (a click does not take the keyboard): Left and Right move
// it 10 pixels, as a drag would; a screen reader reads it as a slider
// named for the inspector's width, whose value is that width.
#pragma once

#include <optional>

#include "controls/control.h"
#include "views/common/window_state.h"

namespace zuvo::app {

class InspectorDivider : public Control {
    Q_OBJECT
public:
    static constexpr int kWidthPx = 7;
    // The timeline keeps at least this much of the middle row: its track
    // headers and 400 pixels of lanes.
    static constexpr int kLeastTimelinePx = 650;

    explicit InspectorDivider(WindowState& state, QWidget* parent = nullptr);
    void refresh();

    // The width for a drag that began at `startWidthPx` and moved `dx`, at
    // most `widestPx`.
    static double widthFor(double startWidthPx, double dx, double widestPx = WindowState::kMaxInspW);
    // The widest column a middle row `rowWidthPx` wide gives: what the
    // timeline and the divider leave, never under 280.
    static double widestFor(double rowWidthPx);
    // The column's width there: the stored width, narrowed to widestFor.
    static double shownWidth(double storedPx, double rowWidthPx);

    static constexpr double kKeyStepPx = 10;
    QAccessible::Role axRole() const override { return QAccessible::Slider; }
    QString axValue() const override;
    std::optional<AxNumber> axNumber() const override;
    void axSetNumber(double widthPx) override;

protected:
    void keyStep(int direction, const QKeyEvent& event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // The middle row's width.
    double rowWidth() const;

    WindowState& state_;
    std::optional<double> startWidth_;
    double startX_ = 0;
    bool dragging_ = false;
};

} // namespace zuvo::app
