// Small painted activity widgets in the accent colour: a spinning arc for
// work without a known end, and a linear bar for a fraction 0…1. Both stand
// still while the window is rendered into an image. Assistive technologies
// read the bar as a progress bar whose text is its whole percent ("42 %")
// and whose value is that percent, told as it changes.
#pragma once

#include <QWidget>

class QTimer;

namespace zuvo::app {

class Spinner : public QWidget {
    Q_OBJECT
public:
    // A square of `sidePx`.
    explicit Spinner(int sidePx, QWidget* parent = nullptr);
    int angle() const { return angle_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer* timer_;
    int angle_ = 0;
};

class ProgressBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeightPx = 6;

    explicit ProgressBar(int widthPx, QWidget* parent = nullptr);
    double fraction() const { return fraction_; }
    // The fraction as whole percent, truncated.
    int percent() const;
    // The whole percent as read aloud: "42 %".
    QString percentText() const;
    // Clamped to 0…1; NaN shows an empty bar.
    void setFraction(double fraction);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double fraction_ = 0;
};

} // namespace zuvo::app
