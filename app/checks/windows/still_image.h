// Still images of widgets for the render modes: a widget drawn offscreen at
// a device pixel ratio, and the PNG file written as a whole.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <functional>

#include <qcoro/qcorotask.h>

class QWidget;

namespace zuvo::app::checks {

// `widget` laid out at `logicalSize` and drawn into an image of that size
// times `devicePixelRatio` pixels; a null image when it cannot be made.
QImage drawStill(QWidget& widget, QSize logicalSize, qreal devicePixelRatio);

// Replaces the file at `path` with the image as PNG; false when the image
// is null or the file cannot be written (nothing half-written is left).
bool writePng(const QImage& image, const QString& path);

// A render mode: makes the folder, runs `renders` with it while the event
// loop turns, prints `donePrefix` and the folder, and ends the process with
// status 0. A folder that cannot be made or written is refused before any
// render: "FAIL " and why, status 1.
[[noreturn]] void runRenderMode(const QString& folder, const std::function<QCoro::Task<>(QString)>& renders,
                                const QString& donePrefix);

} // namespace zuvo::app::checks
