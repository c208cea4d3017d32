/*
 * Centres one window's frame on another's, then shifts it only as far as needed to fit the
 * available screen area.
 */
#include "views/common/window_place.h"

#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace zuvo::app {

void placeOver(QWidget* window, const QWidget* over) {
    if (!window || !over) return;
    const QWidget* main = over->window();
    if (!window->testAttribute(Qt::WA_Resized)) window->adjustSize();
    // Before its first showing a window has no frame yet: its own size.
    QRect frame(QPoint(), window->frameGeometry().size());
    frame.moveCenter(main->frameGeometry().center());
    if (const QScreen* screen = main->screen()) {
        const QRect room = screen->availableGeometry();
        // right() is the last pixel inside, hence the + 1: in a room from 0 to 1919, an 800 px
        // frame stops at 1120. max() is applied last, so a frame wider than the room keeps its
        // left edge in view.
        frame.moveLeft(std::max(room.left(), std::min(frame.left(), room.right() + 1 - frame.width())));
        frame.moveTop(std::max(room.top(), std::min(frame.top(), room.bottom() + 1 - frame.height())));
    }
    window->move(frame.topLeft());
}

} // namespace zuvo::app
