#include "views/video/video_window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QVBoxLayout>
#include <QWindow>

#include "shell/core/modal_count.h"
#include "shell/core/settings.h"
#include "video/monitor/keep_on_top.h"
#include "video/monitor/video_monitor.h"
#include "views/common/window_place.h"
#include "views/common/window_state.h"
#include "views/video/video_monitor_view.h"

namespace zuvo::app {

DetachedVideoWindow::DetachedVideoWindow(WindowState& state, QWidget* parent)
    : QWidget(parent, Qt::Window), state_(state), view_(new VideoMonitorView(state, true, this)) {
    setWindowTitle(QStringLiteral("ZUVO · Video"));
    setAttribute(Qt::WA_QuitOnClose, false);
    resize(640, 460);
    setMinimumSize(320, 300);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(view_);
    appState = [] { return QGuiApplication::applicationState(); };
    connect(&ModalCount::shared(), &ModalCount::changed, this, &DetachedVideoWindow::updateLevel);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, &DetachedVideoWindow::updateLevel);
    connect(&state_.settings(), &Settings::changed, this, [this](const QString& key) {
        if (key == QLatin1String("videoKeepOnTop")) updateLevel();
    });
    updateLevel();
}

void DetachedVideoWindow::updateLevel() {
    const bool want = keepOnTop(state_.settings().boolean(QStringLiteral("videoKeepOnTop")),
                                appState() == Qt::ApplicationActive, ModalCount::shared().count());
    if (want == onTop()) return;
    Qt::WindowFlags flags = windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, want);
    if (QWindow* native = windowHandle()) {
        // The existing native window takes the hint in place: setWindowFlags
        // would re-create it, hide it and map it again over an open dialog.
        overrideWindowFlags(flags);
        native->setFlags(flags);
    } else {
        setWindowFlags(flags);
    }
}

void DetachedVideoWindow::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    emit closed();
}

VideoWindowController::VideoWindowController(VideoMonitor& monitor, std::function<DetachedVideoWindow*()> window,
                                             QWidget* over, QObject* parent)
    : QObject(parent), monitor_(monitor), window_(std::move(window)), over_(over), last_(monitor.mode()) {
    connect(&monitor_, &VideoMonitor::changed, this, [this](VideoMonitor::Field f) {
        if (f == VideoMonitor::Field::Mode) modeChanged();
    });
}

void VideoWindowController::modeChanged() {
    const VideoMode old = last_;
    last_ = monitor_.mode();
    if (last_ == VideoMode::Detached) {
        if (!open_) {
            open_ = window_();
            connect(open_, &DetachedVideoWindow::closed, this, &VideoWindowController::windowClosed,
                    Qt::UniqueConnection);
        }
        if (!open_->isVisible()) placeOver(open_, over_);
        open_->show();
        open_->raise();
        open_->activateWindow();
    } else if (old == VideoMode::Detached && open_ && open_->isVisible()) {
        open_->close();
    }
}

void VideoWindowController::windowClosed() {
    // Closed by the editor: the monitor goes back to the dock.
    if (monitor_.mode() == VideoMode::Detached) monitor_.setMode(VideoMode::Docked);
}

} // namespace zuvo::app
