// The monitor docked at the top of the inspector column, with a handle
// below it that sets the picture's stored height ("videoH"). Shown only
// while the project has a video and the monitor is docked.
#pragma once

#include <QWidget>

namespace zuvo::app {

class VideoMonitor;
class VideoMonitorView;
class WindowState;

// The line across the dock's foot; dragging it changes "videoH".
class VideoSizeHandle : public QWidget {
    Q_OBJECT
public:
    explicit VideoSizeHandle(WindowState& state, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    WindowState& state_;
    double pressY_ = 0;
    bool pressed_ = false;
    bool dragging_ = false;
};

class VideoDock : public QWidget {
    Q_OBJECT
public:
    static constexpr double kDefaultHeight = 220;

    // `monitor` is the project's; its reference and mode decide when the
    // dock shows.
    VideoDock(WindowState& state, VideoMonitor& monitor, QWidget* parent = nullptr);

    VideoMonitorView* view() const { return view_; }
    VideoSizeHandle* handle() const { return handle_; }
    // The column's height the budget is taken from; the parent's by default.
    double availableHeight() const;
    void refresh();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    WindowState& state_;
    VideoMonitor& monitor_;
    VideoMonitorView* view_;
    VideoSizeHandle* handle_;
};

} // namespace zuvo::app
