// The flag that marks a still-image render of a window (the command-line
// mode that draws the main window into image files): views below a widget
// marked this way lay out their content without scrolling and show still
// frames in place of live video. The controls themselves do not read it.
#pragma once

class QWidget;

namespace zuvo::app {

// Marks `root` and everything inside it.
void setStaticRender(QWidget* root, bool on);
// Whether the nearest widget up the parent chain that was marked is marked
// on; false when none was.
bool staticRender(const QWidget* widget);

} // namespace zuvo::app
