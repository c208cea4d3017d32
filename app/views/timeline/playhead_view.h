// The transport position over the lanes: a 2-wide accent line with a soft
// shadow and a downward head at the top. It takes no mouse events, so
// clicks on it reach the lanes below. The widget is only as wide as the
// head; moving it repaints the old and the new strip only.
#pragma once

#include <QWidget>

namespace zuvo::app {

class PlayheadView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHalfW = 8; // head 7 either side, shadow 1 more

    explicit PlayheadView(QWidget* parent = nullptr);

    // Places the line's centre at `x` (parent coordinates), `height` tall.
    void place(double x, int height);
    void setOpacity(double opacity);
    double centre() const { return centre_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double centre_ = 0;
    double frac_ = 0; // the centre's offset inside the widget
    double opacity_ = 1;
};

} // namespace zuvo::app
