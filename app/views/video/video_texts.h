#pragma once
// The video monitor view's sizes and texts, as pure functions.

#include <cstdint>
#include <optional>

#include <QSizeF>
#include <QString>

#include "shell/core/lang.h"

namespace zuvo::app::videoview {

// The picture's height in the dock: what the aspect needs at `width`, at
// least 80, at most `pictureHeight`; none in the separate window.
std::optional<double> pictureHeight(QSizeF displaySize, double width, std::optional<double> budget);
// The dock's budget: the stored height, at most 55 % of the column (never
// below 100).
double dockBudget(double availableHeight, double videoH);
// The stored height after a drag event whose translation so far is `dy`.
double draggedHeight(double videoH, double dy);
// "%d:%06.3f" of whole minutes and the remaining seconds, a clock's
// reading as the toolbar's.
QString durationText(double seconds);
// "1920×1080 · 23.976 fps · 2:05.250 · <sound off>[ (<no audio>)]", the
// rate with the language's decimal sign.
QString infoLine(QSizeF displaySize, double fps, double duration, bool hasAudio, Lang lang);
// "40.0 ms · 1.0 frames", in the language's number format ("40,0 ms").
QString startValue(std::int64_t offsetSamples, double fps, Lang lang);

} // namespace zuvo::app::videoview
