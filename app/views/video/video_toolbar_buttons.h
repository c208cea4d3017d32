// The toolbar's two video buttons: add a reference video, and while the
// project has one, show or hide the monitor.
#pragma once

#include <QWidget>

namespace zuvo::app {

class KeyButton;
class WindowState;

class VideoToolbarButtons : public QWidget {
    Q_OBJECT
public:
    explicit VideoToolbarButtons(WindowState& state, QWidget* parent = nullptr);
    KeyButton* addButton() const { return add_; }
    KeyButton* showButton() const { return show_; }
    void refresh();

private:
    WindowState& state_;
    KeyButton* add_;
    KeyButton* show_;
};

} // namespace zuvo::app
