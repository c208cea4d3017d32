// The order in which a reader meets the widgets of a window, the focus
// chain put in that order, so that Tab follows what the window shows
// whenever its rows were built or rebuilt, and the place a focus that fell
// leaves behind for the next Tab.
#pragma once

#include <QList>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <optional>
#include <utility>
#include <vector>

namespace zuvo::app {

// The widgets below `root`, each before what it holds. The children of one
// widget are read by lines, top to bottom, and each line left to right; a
// line is a run of children whose heights overlap, so that a column beside
// a tall neighbour is read whole before it. Hidden children come after the
// shown ones; other windows (popups) are left out.
QList<QWidget*> readingOrder(QWidget* root);

// Puts the focus chain of `window` in reading order.
void sortFocusChain(QWidget* window);

// Where a widget stood in its window when the focus left it: kept by its
// path from the window and its position, not by the widget alone, so that
// it holds when the widget hid, was disabled, or was deleted with its row
// and the row built again.
class FocusPlace {
public:
    FocusPlace() = default;
    explicit FocusPlace(QWidget* widget);

    bool empty() const { return path_.empty(); }
    // The stop Tab (`next`) or Shift+Tab reaches from the place, in the
    // reading order of `window`, going round at its ends: the first after
    // the place, or the last before it; the widget itself, or the one built
    // again in its place, where it stands is neither. None when the place
    // is not in `window` or `window` has no stop.
    QWidget* stopFrom(QWidget* window, bool next) const;

private:
    // One widget of the path: what it was and where it stood in its parent.
    struct Step {
        QPointer<QWidget> widget;
        QByteArray className;
        QString name;
        QRect geometry;
    };
    // Where the place falls in `order`: Shift+Tab looks before `first`, Tab
    // from `second` on. None when nothing of the place is left in `window`.
    std::optional<std::pair<qsizetype, qsizetype>> bounds(const QList<QWidget*>& order, QWidget* window) const;

    // The window, then each widget down to the one the focus left.
    std::vector<Step> path_;
};

} // namespace zuvo::app
