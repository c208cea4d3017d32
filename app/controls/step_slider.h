// A slider over a few ordered positions: one dot per position on a capsule
// track, the knob always on a dot. A press or drag reports began(), then
// indexEdited(i) whenever the position under the pointer changes, then
// ended(). Accessibility steps write the neighbouring index directly.
#pragma once

#include <QColor>
#include <QStringList>

#include <optional>

#include "controls/control.h"

namespace zuvo::app {

class StepSlider : public Control {
    Q_OBJECT
public:
    static constexpr int kHeightPx = 22;
    static constexpr double kKnobPx = 17;
    static constexpr double kInsetPx = 7.5; // the first and last dots lie this far in

    explicit StepSlider(int count, int index = 0, std::optional<QColor> tint = std::nullopt, QWidget* parent = nullptr);

    int count() const { return count_; }
    void setCount(int count);
    int index() const { return index_; }
    // Sets the shown position without reporting it.
    void setIndex(int index);
    void setTint(std::optional<QColor> tint);
    // What assistive technologies tell of each position ("−12 dB",
    // "medium"); without one, "3 / 5".
    void setValueTexts(QStringList texts) { valueTexts_ = std::move(texts); }

    // Geometry in face coordinates (the face starts kOutsetPx in).
    double usablePx() const;         // L = max(W − 15, 1)
    double dotX(int position) const; // 7.5 + L × i / max(count − 1, 1)
    // The position a pointer at face x selects (half way picks the later).
    int positionAt(double x) const;

    QSize sizeHint() const override;
    QAccessible::Role axRole() const override { return QAccessible::Slider; }
    QString axValue() const override;
    // Positions count from 1, as the value text tells them.
    std::optional<AxNumber> axNumber() const override;
    void axSetNumber(double value) override;

signals:
    void began();
    void ended();
    void indexEdited(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void track(double faceX);

    int count_;
    int index_;
    std::optional<QColor> tint_;
    QStringList valueTexts_;
    bool began_ = false;
};

} // namespace zuvo::app
