// The main window: the menu bar above the content view, which holds every
// row. It owns the window's state, applies the chosen appearance to the
// whole application when first shown and whenever the choice changes, and
// opens the first menu with F10. Tab and Shift+Tab follow the window's
// reading order, however its rows were built; a focused widget that hides or
// is disabled leaves the focus to the window, and the next Tab or Shift+Tab
// goes on from the place the focus left.
#pragma once

#include <QMainWindow>

#include "views/main_window/reading_order.h"

namespace zuvo::app {

class ContentView;
class ProjectModel;
class Settings;
class SystemScheme;
class WindowState;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // The minimum width wins over the default one, so the window opens
    // 1100 px wide.
    static constexpr int kMinWidthPx = 1100;
    static constexpr int kMinHeightPx = 620;
    static constexpr int kDefaultWidthPx = 980;
    static constexpr int kDefaultHeightPx = 720;

    MainWindow(ProjectModel& model, Settings& settings, SystemScheme& system, QWidget* parent = nullptr);
    ~MainWindow() override;

    WindowState& state() const { return *state_; }
    ContentView* content() const { return content_; }

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void applyAppearance();

    WindowState* state_;
    ContentView* content_;
    bool shownOnce_ = false;
    FocusPlace left_; // where the focus last left a widget of this window
};

} // namespace zuvo::app
