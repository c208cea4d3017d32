// Where the application's own windows open: over the main window, centred
// on it, and kept within the screen it is on.
#pragma once

class QWidget;

namespace zuvo::app {

// Moves the top-level `window` so that it is centred over the window that
// holds `over`, inside the available area of that window's screen. A
// window not shown yet first takes the size it would open at.
void placeOver(QWidget* window, const QWidget* over);

} // namespace zuvo::app
