// The order in which a reader meets the widgets of a window, and the focus
// chain put in that order, so that Tab follows what the window shows
// whenever its rows were built or rebuilt.
#pragma once

#include <QList>

class QWidget;

namespace zuvo::app {

// The widgets below `root`, each before what it holds. The children of one
// widget are read by lines, top to bottom, and each line left to right; a
// line is a run of children whose heights overlap, so that a column beside
// a tall neighbour is read whole before it. Hidden children come after the
// shown ones; other windows (popups) are left out.
QList<QWidget*> readingOrder(QWidget* root);

// Puts the focus chain of `window` in reading order.
void sortFocusChain(QWidget* window);

} // namespace zuvo::app
