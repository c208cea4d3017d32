// The 7-pixel strip between the timeline and the inspector column, with a
// 1-pixel line in its middle. Dragging it sets the inspector's width to the
// width at the start of the drag less the drag's distance, kept within
// 280…560 and stored at once; left widens the inspector.
#pragma once

#include <QWidget>

#include <optional>

namespace zuvo::app {

class WindowState;

class InspectorDivider : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidthPx = 7;

    explicit InspectorDivider(WindowState& state, QWidget* parent = nullptr);
    void refresh();

    // The width for a drag that began at `startWidthPx` and moved `dx`.
    static double widthFor(double startWidthPx, double dx);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    WindowState& state_;
    std::optional<double> startWidth_;
    double startX_ = 0;
    bool dragging_ = false;
};

} // namespace zuvo::app
