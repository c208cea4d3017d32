// The separate video window "ZUVO · Video" and the controller that opens and
// closes it as the monitor's mode changes. The window floats above the
// application's windows while keep-on-top is on, the application is active
// and no modal panel or alert is open.
#pragma once

#include <functional>

#include <QPointer>
#include <QWidget>

namespace zuvo::app {

class VideoMonitor;
class VideoMonitorView;
class WindowState;
enum class VideoMode;

class DetachedVideoWindow : public QWidget {
    Q_OBJECT
public:
    explicit DetachedVideoWindow(WindowState& state, QWidget* parent = nullptr);

    VideoMonitorView* view() const { return view_; }
    // The application's state; QGuiApplication's unless a test sets it.
    std::function<Qt::ApplicationState()> appState;
    // Recomputes keep-on-top; the window's flags change only when it differs.
    void updateLevel();
    bool onTop() const { return windowFlags().testFlag(Qt::WindowStaysOnTopHint); }

signals:
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    WindowState& state_;
    VideoMonitorView* view_;
};

class VideoWindowController : public QObject {
    Q_OBJECT
public:
    // `window` gives the application's one window, made on first use; it
    // opens over `over`'s window.
    VideoWindowController(VideoMonitor& monitor, std::function<DetachedVideoWindow*()> window, QWidget* over,
                          QObject* parent = nullptr);

private:
    void modeChanged();
    void windowClosed();

    VideoMonitor& monitor_;
    std::function<DetachedVideoWindow*()> window_;
    QPointer<QWidget> over_;
    QPointer<DetachedVideoWindow> open_;
    VideoMode last_;
};

} // namespace zuvo::app
