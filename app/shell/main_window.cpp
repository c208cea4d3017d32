#include "shell/main_window.h"

#include <algorithm>

namespace zuvo::app {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("ZUVO"));
    setMinimumSize(kMinWidthPx, kMinHeightPx);
    resize(std::max(kDefaultWidthPx, kMinWidthPx), std::max(kDefaultHeightPx, kMinHeightPx));
}

}  // namespace zuvo::app
