// The time scale above the lanes: ticks and labels for the visible window
// only, at a step from a fixed list chosen so that ticks lie at least 90
// pixels apart. Labels count timeline time from the timeline's zero.
#pragma once

#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

#include "shell/core/lang.h"
#include "shell/theme/theme.h"

class QPainter;

namespace zuvo::app {

struct RulerSpec {
    std::int64_t istart = 0; // timeline sample of x = 0
    double pps = 120;        // pixels per second, positive and finite
    double visX = 0;         // x of the ruler's left edge
    double visW = 0;         // width of the visible window
    Lang lang = Lang::en;    // the decimal sign of the labels
};

namespace RulerScale {

inline constexpr double kMinTickPx = 90;
// The first step (seconds) of the list that puts ticks kMinTickPx apart;
// three hours when none does.
double step(double pps);
// Decimals of the labels at this step.
int decimals(double step);
// "%d:%02d" from a minute on without decimals ("%d:%02d:%02d" from an
// hour on), else the seconds with
// `decimals` decimals in the language's format and " s" ("0,5 s" in ro);
// a negative time reads 0.
QString label(double seconds, int decimals, Lang lang);

struct Tick {
    double x = 0; // ruler x of the tick
    double seconds = 0;
    QString text;
};
// The ticks a ruler of `widthPx` draws: from the one at or before its left
// edge to one step past its right edge.
std::vector<Tick> ticks(const RulerSpec& spec, double widthPx);

struct Label {
    double x = 0; // ruler x of the text's left edge
    QString text;
};
// Where the labels of `ticks` are drawn: 3 pixels right of their tick, or,
// where that passes the ruler's right edge, moved left to end at it (no
// further than 3 pixels left of the tick); a label of a tick outside the
// ruler, or one that would then run into the label before it, is left out.
std::vector<Label> labels(const std::vector<Tick>& ticks, double widthPx,
                          const std::function<double(const QString&)>& textWidthPx);

} // namespace RulerScale

void paintRuler(QPainter& painter, const QSizeF& size, const RulerSpec& spec, const Palette& palette);

class WindowRuler : public QWidget {
    Q_OBJECT
public:
    explicit WindowRuler(QWidget* parent = nullptr);

    const RulerSpec& spec() const { return spec_; }
    void setSpec(const RulerSpec& spec);
    // The whole ruler drawn at this opacity (1 by default).
    void setOpacity(double opacity);
    double opacity() const { return opacity_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    RulerSpec spec_;
    double opacity_ = 1;
};

} // namespace zuvo::app
