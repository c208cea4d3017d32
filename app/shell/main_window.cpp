/*
 * Gives the main window its title and sizes and paints its whole area in the theme's background.
 */
#include "shell/main_window.h"

#include <QPainter>

#include <algorithm>

#include "shell/base/surface.h"

namespace zuvo::app {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("ZUVO"));
    setMinimumSize(kMinWidthPx, kMinHeightPx);
    // Opens at 1100 by 720: the minimum wins in width, the default in height.
    resize(std::max(kDefaultWidthPx, kMinWidthPx), std::max(kDefaultHeightPx, kMinHeightPx));
}

void MainWindow::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), themePalette(this).bg); }

} // namespace zuvo::app
